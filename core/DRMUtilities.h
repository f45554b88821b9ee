#pragma once

class MediaHandle;

// Copy protection of sound tracks.
class DRMUtilities {
public:
    // True when an enabled sound track of `media` carries encrypted samples:
    // an encrypted sample entry (the demuxer reports the scheme on every
    // packet) or a protected iTunes entry ('drms', 'drmi').
    static bool audioAssetIsProtected(const MediaHandle& media);
};
