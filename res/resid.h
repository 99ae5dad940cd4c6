/* Numeric ids of the library's resources, shared by the resource script and the code. */
#ifndef RES_RESID_H
#define RES_RESID_H

#define IDB_QUILLET 1 /* the program's bitmap: a quill and an ink pot, 32 x 32 */

#endif
