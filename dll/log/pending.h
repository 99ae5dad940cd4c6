/* Marks the product's stand-in for a neighbour's function that is not built yet: a weak
 * definition that logs and fails, replaced by the real one (or a test's fake) at link time. */
#ifndef QUILLET_PENDING_H
#define QUILLET_PENDING_H

#define QUILLET_PENDING __attribute__((weak))

#endif
