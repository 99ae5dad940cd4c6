// Handle tables of the platform layer: a handle is a 32-bit id (kind, generation, slot), so a
// closed or stale handle, or one of the wrong kind, is recognised and refused instead of being
// followed. The tables keep no lock of their own; each facility guards its table with its lock.
#ifndef PLATFORM_KERNEL_HANDLES_H
#define PLATFORM_KERNEL_HANDLES_H

#include <pm/os2def.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace pmkern {

// The top four bits of every handle name its kind, so a handle is never 0 and an event handle
// passed where a mutex is expected is simply unknown.
enum class HandleKind : uint32_t {
    Mutex = 1,
    Event = 2,
    MuxWait = 3,
    File = 4,
    Profile = 5,
};

template <class T>
class HandleTable {
public:
    // Layout: kind (4 bits) | generation (12 bits) | slot (16 bits).
    static constexpr uint32_t kSlotBits = 16;
    static constexpr uint32_t kGenBits = 12;
    static constexpr uint32_t kMaxSlots = 1u << kSlotBits;
    static constexpr uint32_t kGenMask = (1u << kGenBits) - 1;

    explicit HandleTable(HandleKind kind, uint32_t maxSlots = kMaxSlots)
        : kind_(static_cast<uint32_t>(kind)), maxSlots_(maxSlots < kMaxSlots ? maxSlots : kMaxSlots) {}

    // Stores obj and returns its handle, or NULLHANDLE when the table is full.
    LHANDLE Add(std::shared_ptr<T> obj) {
        uint32_t slot;
        if (!free_.empty()) {
            // Oldest freed slot first: a slot comes back as late as possible, which keeps the
            // generation check meaningful for handles kept long after their close.
            slot = free_.front();
            free_.pop_front();
        } else {
            if (slots_.size() >= maxSlots_) return NULLHANDLE;
            slot = static_cast<uint32_t>(slots_.size());
            slots_.push_back(Slot{});
        }
        Slot &s = slots_[slot];
        s.obj = std::move(obj);
        ++count_;
        return (kind_ << 28) | (s.gen << kSlotBits) | slot;
    }

    // The object behind h, or nullptr for a handle that is not (or no longer) ours.
    std::shared_ptr<T> Get(LHANDLE h) const {
        const Slot *s = Find(h);
        return s ? s->obj : nullptr;
    }

    // Takes the object out; the handle (and every copy of it) is stale from now on.
    std::shared_ptr<T> Remove(LHANDLE h) {
        Slot *s = const_cast<Slot *>(Find(h));
        if (!s) return nullptr;
        std::shared_ptr<T> obj = std::move(s->obj);
        s->obj.reset();
        s->gen = (s->gen + 1) & kGenMask;
        if (s->gen == 0) s->gen = 1;
        free_.push_back(static_cast<uint32_t>(s - slots_.data()));
        --count_;
        return obj;
    }

    size_t Count() const { return count_; }

    template <class F>
    void ForEach(F &&f) const {
        for (const Slot &s : slots_)
            if (s.obj) f(*s.obj);
    }

private:
    struct Slot {
        std::shared_ptr<T> obj;
        uint32_t gen = 1;
    };

    const Slot *Find(LHANDLE h) const {
        if ((h >> 28) != kind_) return nullptr;
        uint32_t slot = h & (kMaxSlots - 1);
        uint32_t gen = (h >> kSlotBits) & kGenMask;
        if (slot >= slots_.size()) return nullptr;
        const Slot &s = slots_[slot];
        if (!s.obj || s.gen != gen) return nullptr;
        return &s;
    }

    uint32_t kind_;
    uint32_t maxSlots_;
    std::vector<Slot> slots_;
    std::deque<uint32_t> free_;
    size_t count_ = 0;
};

}  // namespace pmkern

#endif
