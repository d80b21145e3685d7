/* Output side of the test host: everything written is kept, with the order of writes and
 * flushes, so a test can see how the module talks to the script's output. */
#include "indep_host.h"

#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static char *text;
static size_t text_length, text_capacity;
static char events[256];
static size_t event_count;
static int64_t protocol_errors;

static void note(char event) {
    if (event_count + 1 < sizeof events) events[event_count++] = event;
    events[event_count] = '\0';
}

EXPORT void VyxCgiWrite(const char *bytes, int32_t length) {
    if (!bytes) {
        if (length != 0) ++protocol_errors;
        note('F');
        return;
    }
    if (length < 0) {
        ++protocol_errors;
        return;
    }
    note('W');
    size_t need = text_length + (size_t)length + 1;
    if (need > text_capacity) {
        size_t cap = text_capacity ? text_capacity : 64;
        while (cap < need) cap *= 2;
        char *grown = realloc(text, cap);
        if (!grown) abort();
        text = grown;
        text_capacity = cap;
    }
    memcpy(text + text_length, bytes, (size_t)length);
    text_length += (size_t)length;
    text[text_length] = '\0';
}

EXPORT const char *indep_output_text(void) { return text ? text : ""; }
EXPORT int64_t indep_output_length(void) { return (int64_t)text_length; }
EXPORT const char *indep_output_events(void) { return events; }
EXPORT int64_t indep_output_protocol_errors(void) { return protocol_errors; }

EXPORT void indep_output_reset(void) {
    text_length = 0;
    if (text) text[0] = '\0';
    event_count = 0;
    events[0] = '\0';
    protocol_errors = 0;
}
