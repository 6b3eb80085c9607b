/*
 * Keeps C strings as objects in two ways. Created strings own a copy that the finalizer frees;
 * constant strings borrow the caller's text and are shared through a process-wide list, searched
 * under intern_lock. Encoding arguments are ignored, and lengths count bytes without the closing
 * zero.
 */
#include "object.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

static void string_finalize(void *obj)
{
    free((char *)((struct __CFString *)obj)->text);
}

const ZvtClass zvt_string_class = { ZVT_TYPE_STRING, "CFString", string_finalize };

CFTypeID CFStringGetTypeID(void)
{
    return ZVT_TYPE_STRING;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *text, CFStringEncoding encoding)
{
    (void)alloc;
    (void)encoding;
    if (!text)
        return NULL;
    struct __CFString *s = zvt_object_new(&zvt_string_class, sizeof(*s));
    if (!s)
        return NULL;
    s->length = strlen(text);
    s->text = strdup(text);
    if (!s->text) {
        free(s);
        return NULL;
    }
    return s;
}

/* Literal strings live for the whole process, one object per text. */
typedef struct Interned {
    struct Interned *next;
    struct __CFString str;
} Interned;

static pthread_mutex_t intern_lock = PTHREAD_MUTEX_INITIALIZER;
static Interned *interned;

CFStringRef __CFStringMakeConstantString(const char *text)
{
    pthread_mutex_lock(&intern_lock);
    Interned *it;
    /* Compared by content, so equal literals at different addresses give the same object. */
    for (it = interned; it; it = it->next)
        if (strcmp(it->str.text, text) == 0)
            break;
    if (!it && (it = calloc(1, sizeof(*it)))) {
        it->str.h.cls = &zvt_string_class;
        /* The text below is borrowed and string_finalize would free it, so this object must not
           reach its finalizer; it carries -1 instead of a live count. */
        atomic_init(&it->str.h.refs, -1);
        it->str.text = text;
        it->str.length = strlen(text);
        it->next = interned;
        interned = it;
    }
    pthread_mutex_unlock(&intern_lock);
    return it ? &it->str : NULL;
}

const char *CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding)
{
    (void)encoding;
    return zvt_is(str, ZVT_TYPE_STRING) ? str->text : NULL;
}

Boolean CFStringGetCString(CFStringRef str, char *buffer, CFIndex size, CFStringEncoding encoding)
{
    (void)encoding;
    /* The closing zero needs room too: a text of 3 bytes needs size 4, and with size 3 nothing is
       written. */
    if (!zvt_is(str, ZVT_TYPE_STRING) || !buffer || size <= 0 || (size_t)size <= str->length)
        return 0;
    memcpy(buffer, str->text, str->length + 1);
    return 1;
}

CFIndex CFStringGetLength(CFStringRef str)
{
    return zvt_is(str, ZVT_TYPE_STRING) ? (CFIndex)str->length : 0;
}

const char *zvt_string_text(CFTypeRef value)
{
    return zvt_is(value, ZVT_TYPE_STRING) ? ((const struct __CFString *)value)->text : NULL;
}
