#pragma once

#include <QString>
#include <QStringList>

class QMimeType;

// Uniform type identifiers on a desktop that knows files by MIME type.
// A file's content type comes from shared-mime-info (content and name) and is
// mapped onto the identifiers the classification rules are written in; the
// conformance relation is our own table of which identifier refines which.
class TypeIdentifiers {
public:
    static const QString kUTTypeMP3;
    static const QString kUTTypeQuickTimeMovie;
    static const QString kUTTypePDF;
    static const QString kUTTypeJPEG;
    static const QString kUTTypePNG;
    static const QString kUTTypeBMP;
    static const QString kUTTypeGIF;
    static const QString kUTTypeAppleProtectedMPEG4Audio;

    // The identifier of a MIME type (or of its nearest ancestor that has one),
    // or a null string when none is known.
    static QString forMimeType(const QMimeType& mimeType);

    // The content type of the file at `path`: null when the file cannot be
    // read. An MPEG-4 family file without pictures whose enabled sound is
    // encrypted is protected MPEG-4 audio.
    static QString contentTypeForPath(const QString& path);

    // True when `identifier` equals `parent` or is declared, directly or
    // through other identifiers, as a refinement of it.
    static bool conformsTo(const QString& identifier, const QString& parent);

    // The identifiers `identifier` is declared to refine directly.
    static QStringList parentsOf(const QString& identifier);
};
