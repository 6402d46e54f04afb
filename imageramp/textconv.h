// Text converters between the host's encodings. Each writes a zero-
// terminated text of at most length bytes into destination and returns it;
// nothing when length is not positive. copyText cuts a long source at
// length - 1 bytes; the other two give the empty text when the result, or
// the source's UTF-16 form, does not fit.
#ifndef MORVANE_IMAGERAMP_TEXTCONV_H
#define MORVANE_IMAGERAMP_TEXTCONV_H

char *copyText(char *destination, const char *source, int length);
char *acpToUtf8(char *destination, const char *source, int length);
char *utf8ToAcp(char *destination, const char *source, int length);

#endif
