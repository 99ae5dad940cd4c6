/* The filter expression language: the evaluator that decides whether one article header matches
 * an expression such as subject="*linux*" and not flags="R", the wildcard matcher of its text
 * terms, and the scanning and escaping helpers the HotFilter commands and the windows share. */
#ifndef QUILLET_FILTEREXPR_H
#define QUILLET_FILTEREXPR_H

#include <pm/os2def.h>
#include <stddef.h>

#include "dblock/groupinfo.h"
#include "dblock/headers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest expression (the expression field of a FilterRecord, NUL included) and longest token. */
#define FILTER_EXPR_MAX 255
#define FILTER_TOKEN_SIZE 256

/* Result of an evaluation. */
#define FILTER_NO_MATCH 0
#define FILTER_MATCH 1
#define FILTER_SYNTAX_ERROR (-1)

/* The first syntax error of an evaluation: the box's text, and where in the expression the
 * scan stood when it was found (0-based character index into the outermost expression). */
typedef struct _FilterExprError {
    CHAR text[320];
    LONG position;
} FilterExprError;

/* 1 match, 0 no match, -1 syntax error. With report set the first syntax error is shown in an
 * error box. key is the group's key (id byte, then the name). */
LONG EvaluateFilterExpr(const char *expression, const GroupInfo *info, const ArticleHeader *header,
                        const char *key, ULONG report);
/* The same, also handing the first syntax error back (error may be null). */
LONG EvaluateFilterExprEx(const char *expression, const GroupInfo *info,
                          const ArticleHeader *header, const char *key, ULONG report,
                          FilterExprError *error);
/* EvaluateFilterExpr with the loaded group's GroupInfo (QueryGroupInfo). */
LONG EvaluateGroupFilter(const char *expression, const ArticleHeader *header, const char *key,
                         ULONG report);

/* 1 when text matches pattern: '*' any run, '?' one character, '\' takes the next pattern
 * character literally; a text that ends before the pattern matches. caseSensitive 0 folds case. */
ULONG WildcardMatch(const char *text, const char *pattern, ULONG caseSensitive);

/* Copies text up to the first delimiter not preceded by a backslash into out (a backslash is
 * copied with the character after it) and returns the delimiter's index, or -1 when there is
 * none or the copy would not fit into outSize bytes. */
LONG ScanQuoted(const char *text, char *out, size_t outSize, char delimiter);
/* text begins with '(': copies everything after it up to and including the matching ')' into
 * out and returns that parenthesis's index, or -1 when it is missing or does not fit. */
LONG ScanParenGroup(const char *text, char *out, size_t outSize);
/* Copies text into out with a backslash before each of " \ ( ) * ?. Returns the length written,
 * or -1 (out holds an empty text) when the result would not fit into outSize bytes. */
LONG EscapeFilterValue(char *out, size_t outSize, const char *text);

#ifdef __cplusplus
}
#endif

#endif
