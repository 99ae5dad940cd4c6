// The QUILLET module itself: libquillet.so is built from every source group of dll/ and from
// the platform layer; this file only names the module.
extern "C" const char QuilletModuleName[] = "QUILLET";
