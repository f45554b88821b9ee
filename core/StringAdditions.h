#pragma once

#include <QString>

// Text operations both applications apply to names, form values and script
// arguments. A null QString stands for "no text" throughout: it goes in and
// comes out as null, and is kept apart from the empty text.

// `text` without leading and trailing white space and line breaks (the
// characters QChar::isSpace reports, which include the Unicode separators, tab,
// line feed, vertical tab, form feed, carriage return and U+0085). Null for
// null; an all-blank text gives the empty, non-null text.
QString trim(const QString& text);

// True when `needle` occurs in `haystack`. An empty or null needle never occurs.
bool containsString(const QString& haystack, const QString& needle, bool ignoringCase = false);

// `text` percent-encoded as UTF-8 for a form body: every byte of a character is
// written as %XX (upper-case hexadecimal) except for the ASCII letters and
// digits and ! $ & ' ( ) * + , - . / : ; = ? @ _ ~, and the characters of
// `forced` are encoded even when they are among those. Null for null, and for a
// text that is not valid UTF-16 (an unpaired surrogate), which has no UTF-8 form.
QString escapedUTF8StringWithForcedCharacters(const QString& text, const QString& forced);

// The form-value encoding: escapedUTF8StringWithForcedCharacters with + & ' "
// forced. In a form body a bare + reads as a space and a bare & starts the next
// field.
QString escapedUTF8String(const QString& text);

// Every "/" and every ":" replaced by "+", the separators of the file systems
// the names travel between. Nothing else is changed: a name such as ".." stays
// as it is, and callers that join it to a folder must refuse it themselves.
QString stringSafeForFileSystem(const QString& text);

// Every backslash doubled, so that the text can sit in a quoted script string
// literal without its backslashes starting escapes. Nothing else is changed.
QString stringSafeForAppleScript(const QString& text);

// `text` without the characters an XML 1.0 document cannot hold, written out or
// as character references: the C0 controls other than tab, line feed and
// carriage return, the unpaired surrogates, and U+FFFE and U+FFFF. Null for null.
QString textWithoutXMLForbiddenCharacters(const QString& text);

// `text` with every control character written as a visible escape, so that
// text from outside (a name or a message of the service, a file's path) can
// neither end a line nor steer a terminal where it is shown: line feed and
// carriage return as \n and \r, the other C0 controls and DEL as \xHH, the C1
// controls as \uHHHH. Tab, backslashes and every other character stay as
// they are. Null for null.
QString escapedControlCharacters(const QString& text);
