/* What this test host exports beyond the services the module imports: ways for the
 * driver program to build arguments and to look inside the host afterwards. */
#ifndef INDEP_HOST_H
#define INDEP_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct indep_cell {
    int8_t kind;
    unsigned char payload[17];
} __attribute__((packed)) indep_cell;

/* libVYXkrnl.so */
const char *indep_host_marker(void);
int64_t indep_live_blocks(void);        /* allocator blocks handed out and not yet freed */
int64_t indep_total_allocations(void);  /* every block ever handed out */
int64_t indep_protocol_errors(void);    /* calls that broke the contract the module must keep */
const char *indep_last_protocol_error(void);
void indep_fail_allocation_after(int64_t successes); /* -1: never fail */
void *indep_last_context(void);          /* context seen by the last string store */

void indep_set_int(indep_cell *cell, int32_t value);
void indep_set_double(indep_cell *cell, double value);
void indep_set_nil(indep_cell *cell);
void indep_set_cstring(indep_cell *cell, const char *text); /* kind 2, host-owned copy */
/* kind 6, host-owned record; the recorded length may be shorter than the zero-terminated text */
void indep_set_boxed(indep_cell *cell, const char *text, int32_t length);
void indep_set_int_table(indep_cell *cell, const int32_t *values, int32_t count); /* kind 5 */
void indep_release_cell(indep_cell *cell); /* frees what a setter or a string store attached */
const char *indep_cell_text(const indep_cell *cell); /* text of a kind-2 result, or null */

/* libcorkrnl.so */
const char *indep_output_text(void);
int64_t indep_output_length(void);
const char *indep_output_events(void); /* one letter per call: 'W' write, 'F' flush */
void indep_output_reset(void);
int64_t indep_output_protocol_errors(void);

#ifdef __cplusplus
}
#endif

#endif
