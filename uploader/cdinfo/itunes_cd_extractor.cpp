// The uploader's audio-CD handlers on a desktop without a media library
// application: the track information the importer asks for comes from the
// disc's own CD-Text, read with libcdio.
//
//   itunes_cd_extractor activateiTunes
//   itunes_cd_extractor extractCDMetadata
//
// A handler answers one JSON object on standard output and exits with 0:
// activateiTunes answers {} (there is no application to bring up), and
// extractCDMetadata answers {"result": "<JSON text>"} whose text is the CD
// information dictionary:
//
//   {"discno": 1, "dname": ..., "dgenre": ..., "dartist": ...,
//    "dtracks": [{"tnumber": 1, "tname": ..., "talbum": ..., "tgenre": ...,
//                 "tartist": ..., "tcomposer": ...}, ...]}
//
// with one track entry per audio track. A text the disc does not give is left
// out rather than given empty, so that the importer keeps the file's own tag
// for it instead of clearing it.
//
// The disc is the one in the drive named by the environment variable
// TARN_CD_DEVICE (a device, or a .cue, .toc or .nrg disc image), else the one
// in the first drive that holds an audio CD. A disc that cannot be read (no
// drive, no disc, no audio tracks, no CD-Text) is a one-line message on
// standard error and exit status 1; an unknown handler or wrong arguments exit
// with 2.
//
// What the disc says is data only: its texts are JSON-encoded and nothing
// else.

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int exitStatusFailure = 1;
constexpr int exitStatusUsage = 2;

constexpr const char* programName = "itunes_cd_extractor";
constexpr const char* deviceVariable = "TARN_CD_DEVICE";

using Json = nlohmann::ordered_json;

constexpr const char* noCdText = "The audio CD carries no CD-Text.";

// A disc that cannot give its information; the text is the whole message.
class DiscFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A call the handlers do not understand.
class UsageFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DiscCloser {
    void operator()(CdIo_t* disc) const { cdio_destroy(disc); }
};
using Disc = std::unique_ptr<CdIo_t, DiscCloser>;

struct DeviceListDeleter {
    void operator()(char** devices) const { cdio_free_device_list(devices); }
};
using DeviceList = std::unique_ptr<char*, DeviceListDeleter>;

// libcdio warns on standard error while it probes drives and images; the
// caller shows standard error to the user, so it carries only our own line.
void discardLibraryLog(cdio_log_level_t, const char*)
{
}

// The text on one line: a device name from the environment may hold anything.
std::string oneLine(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7f ? ' ' : c;
    }
    return line;
}

bool isValidUtf8(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        if (lead < 0x80) {
            ++index;
            continue;
        }
        std::size_t length = 0;
        char32_t code = 0;
        char32_t smallest = 0;
        if ((lead & 0xe0) == 0xc0) {
            length = 2;
            code = lead & 0x1f;
            smallest = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            code = lead & 0x0f;
            smallest = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            code = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        if (text.size() - index < length)
            return false;
        for (std::size_t offset = 1; offset < length; ++offset) {
            const auto next = static_cast<unsigned char>(text[index + offset]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and code points past Unicode's end are
        // no UTF-8 either.
        if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        index += length;
    }
    return true;
}

std::string latin1ToUtf8(std::string_view text)
{
    std::string utf8;
    utf8.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xc0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return utf8;
}

// libcdio converts the disc's texts to UTF-8 when the disc names their
// character set; under a code it does not know it passes the bytes on as they
// are. Those are then read as ISO-8859-1, the character set of most CD-Text.
std::string utf8Text(std::string_view text)
{
    return isValidUtf8(text) ? std::string(text) : latin1ToUtf8(text);
}

// The disc's audio tracks in order, or a failure when it has none.
std::vector<track_t> audioTracksOf(CdIo_t* disc)
{
    const track_t first = cdio_get_first_track_num(disc);
    const track_t count = cdio_get_num_tracks(disc);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
        throw DiscFailure("There is no disc in the CD drive.");
    std::vector<track_t> tracks;
    for (unsigned track = first; track < unsigned(first) + count && track <= CDIO_CD_MAX_TRACKS; ++track) {
        if (cdio_get_track_format(disc, static_cast<track_t>(track)) == TRACK_FORMAT_AUDIO)
            tracks.push_back(static_cast<track_t>(track));
    }
    if (tracks.empty())
        throw DiscFailure("The disc in the CD drive is not an audio CD.");
    return tracks;
}

Disc openNamedDisc(const std::string& name)
{
    Disc disc(cdio_open(name.c_str(), DRIVER_UNKNOWN));
    if (!disc)
        throw DiscFailure("The CD drive or disc image " + oneLine(name) + " cannot be opened.");
    return disc;
}

// The first drive that holds an audio CD; when there is none, the failure
// says why.
Disc openAudioDiscInAnyDrive()
{
    const DeviceList devices(cdio_get_devices(DRIVER_DEVICE));
    if (!devices || !devices.get()[0])
        throw DiscFailure("No CD drive was found.");

    // Of several drives the first with an audio CD is meant; when none has
    // one, the first drive's reason is the one worth telling.
    std::optional<std::string> firstReason;
    for (char** device = devices.get(); *device; ++device) {
        Disc disc(cdio_open(*device, DRIVER_DEVICE));
        try {
            if (!disc)
                throw DiscFailure("There is no disc in the CD drive.");
            audioTracksOf(disc.get());
            return disc;
        } catch (const DiscFailure& failure) {
            if (!firstReason)
                firstReason = failure.what();
        }
    }
    throw DiscFailure(*firstReason);
}

// The disc's CD-Text, read in its first language block.
class DiscText {
public:
    explicit DiscText(CdIo_t* disc)
        : m_text(cdio_get_cdtext(disc))
    {
        // Block 0 holds the disc's main language; further blocks translate it.
        if (m_text)
            cdtext_set_language_index(m_text, 0);
    }

    bool exists() const { return m_text != nullptr; }

    // A field of the disc (track 0) or of a track; nothing when absent or
    // empty.
    std::optional<std::string> field(cdtext_field_t field, track_t track) const
    {
        const char* value = m_text ? cdtext_get_const(m_text, field, track) : nullptr;
        if (!value || !*value)
            return std::nullopt;
        return utf8Text(value);
    }

    // The genre's text, else the name of the genre code a disc may give
    // alone.
    std::optional<std::string> genre() const
    {
        if (auto text = field(CDTEXT_FIELD_GENRE, 0))
            return text;
        if (!m_text)
            return std::nullopt;
        const cdtext_genre_t code = cdtext_get_genre(m_text);
        if (code < CDTEXT_GENRE_ADULT_CONTEMP || code > CDTEXT_GENRE_WORLD_MUSIC)
            return std::nullopt;
        return std::string(cdtext_genre2str(code));
    }

private:
    // Owned by the disc object it came from.
    cdtext_t* m_text;
};

void putText(Json& object, const char* key, const std::optional<std::string>& text)
{
    if (text)
        object[key] = *text;
}

Json cdInformation(CdIo_t* disc)
{
    const std::vector<track_t> tracks = audioTracksOf(disc);
    const DiscText text(disc);
    if (!text.exists())
        throw DiscFailure(noCdText);

    const std::optional<std::string> album = text.field(CDTEXT_FIELD_TITLE, 0);
    const std::optional<std::string> genre = text.genre();
    const std::optional<std::string> discArtist = text.field(CDTEXT_FIELD_PERFORMER, 0);

    bool saysAnything = album || genre || discArtist || text.field(CDTEXT_FIELD_SONGWRITER, 0)
        || text.field(CDTEXT_FIELD_COMPOSER, 0);
    Json trackList = Json::array();
    for (const track_t track : tracks) {
        const std::optional<std::string> title = text.field(CDTEXT_FIELD_TITLE, track);
        const std::optional<std::string> artist = text.field(CDTEXT_FIELD_PERFORMER, track);
        std::optional<std::string> composer = text.field(CDTEXT_FIELD_COMPOSER, track);
        if (!composer)
            composer = text.field(CDTEXT_FIELD_SONGWRITER, track);
        saysAnything = saysAnything || title || artist || composer;

        Json entry = Json::object();
        entry["tnumber"] = static_cast<int>(track);
        putText(entry, "tname", title);
        putText(entry, "talbum", album);
        putText(entry, "tgenre", genre);
        // A disc whose tracks are all by one artist names the performer once,
        // for the whole disc.
        putText(entry, "tartist", artist ? artist : discArtist);
        putText(entry, "tcomposer", composer);
        trackList.push_back(std::move(entry));
    }
    if (!saysAnything)
        throw DiscFailure(noCdText);

    Json information = Json::object();
    // CD-Text has no field for the disc's place in a set.
    information["discno"] = 1;
    putText(information, "dname", album);
    putText(information, "dgenre", genre);
    putText(information, "dartist", discArtist);
    information["dtracks"] = std::move(trackList);
    return information;
}

void answer(const Json& reply)
{
    std::cout << reply.dump() << '\n' << std::flush;
    if (!std::cout)
        throw std::runtime_error("the answer cannot be written");
}

void activateiTunes()
{
    // There is no media library application to bring up. A missing drive is
    // for extractCDMetadata to tell: failing here would offer the user to try
    // again, which cannot help.
    answer(Json::object());
}

void extractCDMetadata()
{
    const char* named = std::getenv(deviceVariable);
    const Disc disc = named && *named ? openNamedDisc(named) : openAudioDiscInAnyDrive();
    answer(Json{{"result", cdInformation(disc.get()).dump()}});
}

int run(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        throw UsageFailure(std::string("Usage: ") + programName + " HANDLER");
    const std::string& handler = arguments.front();
    const std::size_t argumentCount = arguments.size() - 1;
    if (handler == "activateiTunes" || handler == "extractCDMetadata") {
        if (argumentCount != 0)
            throw UsageFailure(handler + " takes no arguments.");
        if (handler == "activateiTunes")
            activateiTunes();
        else
            extractCDMetadata();
        return EXIT_SUCCESS;
    }
    throw UsageFailure("No handler named " + oneLine(handler) + ".");
}

} // namespace

int main(int argc, char** argv)
{
    cdio_log_set_handler(discardLibraryLog);
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageFailure& failure) {
        std::cerr << failure.what() << '\n';
        return exitStatusUsage;
    } catch (const DiscFailure& failure) {
        std::cerr << failure.what() << '\n';
        return exitStatusFailure;
    } catch (const std::exception& failure) {
        std::cerr << "The CD information cannot be read: " << oneLine(failure.what()) << '\n';
        return exitStatusFailure;
    }
}
