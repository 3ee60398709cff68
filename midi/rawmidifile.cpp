/*
 * Reads and edits the tags a MIDI file keeps as meta events, working directly on the byte stream
 * in midiData. loadData checks the header and records where the first track's length field and
 * first event lie. metaEvents walks the tracks event by event, and each getter takes the first
 * matching event from that list. Setters take out matching delta-time-0 events of the first track
 * through removeHead and insert new ones at trackStart through insertEvent; both keep trackSize
 * and the stored length field in step via updateTrackSize. walkTracks is a stricter walk used by
 * checkTracks and musicDigest.
 */
#include "midi/rawmidifile.h"
#include "song/songformat.h"
#include "container/bytereader.h"
#include "song/songlog.h"

#include <QCryptographicHash>
#include <QtDebug>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr quint8 kMeta = 0xFF;
// Meta type shared by every song tag; its first data byte is the tag subtype (a qTraxMetaTypeEnum
// value) and the text or marker follows.
constexpr quint8 kSongTagMeta = 0x4B;
// Declared as char to match the char overloads of extractMetaevent and removeHeadMetaevent;
// comparisons with a quint8 event type go through quint8(...).
constexpr char kCopyrightMeta = 0x02;
constexpr char kTrackNameMeta = 0x03;
constexpr quint8 kEndOfTrackMeta = 0x2F;
constexpr char kKeySignatureMeta = 0x59;
constexpr quint8 kTextMeta = 0x01;
constexpr quint8 kLyricMeta = 0x05;
constexpr quint8 kSetTempoMeta = 0x51;
// Counted in UTF-16 units by cutTag, for text tags, the title and marker texts.
constexpr int kMaxTagCharacters = 125;
constexpr int kMaxVlqBytes = 4;

// A variable-length quantity at pos, not reading at or past end.
inline bool readVlq(const QByteArray &data, int &pos, int end, quint32 &value)
{
    // Most are one byte: a delta-time of a few ticks, a short length.
    if (pos >= 0 && pos < end && pos < data.size() && uchar(data.constData()[pos]) < 0x80) {
        value = uchar(data.constData()[pos++]);
        return true;
    }
    // Longer values go to the library reader, which works with a 64-bit position; when it yields
    // no value, value is set to 0 and false is returned.
    qint64 at = pos;
    const auto read = Bytes::variableLength(data, &at, end);
    pos = int(at);
    value = read.value_or(0);
    return read.has_value();
}

// Big-endian variable-length quantity: the low seven bits come last and every earlier byte has its
// top bit set; e.g. 200 = 1*128 + 72 gives 0x81 0x48, and 0 gives one zero byte.
QByteArray vlq(quint32 value)
{
    QByteArray out(1, char(value & 0x7F));
    while (value >>= 7)
        out.prepend(char(0x80 | (value & 0x7F)));
    return out;
}

// A song-tag meta event at delta-time 0.
QByteArray songTagEvent(const QByteArray &payload, quint8 type)
{
    QByteArray body;
    body.reserve(payload.size() + 8);
    body.append('\0').append(char(kMeta)).append(char(kSongTagMeta));
    // The declared length counts the subtype byte too; e.g. a 5-byte payload becomes 00 FF 4B 06,
    // then the subtype, then the payload.
    body.append(vlq(quint32(payload.size()) + 1)).append(char(type)).append(payload);
    return body;
}

QByteArray markerPayload(const QString &text, unsigned short bar)
{
    QByteArray payload;
    // Bar number high byte first, then the text; bar 300 is written 01 2C.
    payload.append(char(bar >> 8)).append(char(bar & 0xFF)).append(text.toUtf8());
    return payload;
}

// Data bytes after a channel status byte.
int channelDataBytes(quint8 status)
{
    // Program change (0xC_) and channel pressure (0xD_) carry one data byte; every other channel
    // message carries two.
    const quint8 kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Text of an event: up to the first zero byte, UTF-8, trimmed.
QString decodeText(const char *bytes, int size)
{
    int length = 0;
    while (length < size && bytes[length] != '\0')
        ++length;
    return QString::fromUtf8(bytes, length).trimmed();
}

// At most 125 characters, never half of a surrogate pair.
QString cutTag(const QString &text)
{
    QString cut = text.left(kMaxTagCharacters);
    // E.g. a 130-unit text whose 125th unit is a high surrogate is cut to 124 units.
    if (cut.size() == kMaxTagCharacters && cut.at(cut.size() - 1).isHighSurrogate())
        cut.chop(1);
    return cut;
}

} // namespace

// One meta event as metaEvents found it; every offset indexes the stream that was walked, so it is
// valid only until that stream is edited.
struct RawMidiFile::MetaEvent
{
    int start = 0;   // first byte of the delta-time
    int pos = 0;     // the 0xFF
    int dataPos = 0; // first data byte
    int length = 0;  // data length as the event declares it
    quint32 delta = 0;
    quint8 type = 0;
    int track = 0;   // 0 for the first track
    bool complete = false; // every data byte lies inside its track
};

// Each instance takes its own copies of the shared key tables.
RawMidiFile::RawMidiFile()
{
    populateKeyMaps();
}

bool RawMidiFile::loadData(const QByteArray &data)
{
    m_error.clear();
    // "MThd" must sit at offset 0; the first "MTrk" may be anywhere after it. A missing one gives
    // -1, so header != 0 and track <= 0 also cover "not found".
    const int header = int(data.indexOf("MThd"));
    const int track = int(data.indexOf("MTrk"));
    if (header != 0 || track <= 0) {
        m_error = header != 0 ? QStringLiteral("no MIDI header at the start") : QStringLiteral("no MIDI track");
        return false;
    }
    // The format and the track length must be there to be read.
    if (data.size() < 10 || qint64(track) + 8 > data.size()) {
        m_error = QStringLiteral("the MIDI data is cut short");
        return false;
    }
    // The format is the two bytes at offset 8; only 0 and 1 are accepted.
    const int format = int(Bytes::bigEndian(data, 8, 2).value_or(0));
    if (format > 1) {
        m_error = QStringLiteral("MIDI format %1 is not read").arg(format);
        return false;
    }

    midiData = data;
    midiFileType = format == 0 ? SongFormat::Midi0 : SongFormat::Midi1;
    // For the usual 14-byte header, "MTrk" is at 14, the length field at 18 and the first event at
    // 22.
    trackSizePos = track + 4;
    trackStart = track + 8;
    // A length past the end of the data is read as "up to the end" and
    // written back as such, so that no edit can wrap it.
    const quint32 declared = Bytes::bigEndian32(data, track + 4).value_or(0);
    const quint32 room = quint32(data.size() - trackStart);
    trackSize = qMin(declared, room);
    // E.g. a declared 1000 with 60 bytes after trackStart: trackSize becomes 60 and the field is
    // rewritten to 60, while m_declaredTrackSize keeps 1000 for checkTracks and musicDigest.
    m_declaredTrackSize = declared;
    if (declared > room)
        updateTrackSize();
    return true;
}

// Walks the events of every track chunk from the first "MTrk" on and lists
// the meta events, so that bytes inside other events never pass for one.
// Where a track cannot be followed (a truncated or corrupt event) its walk
// stops; what was read before that point stands.
QList<RawMidiFile::MetaEvent> RawMidiFile::metaEvents(const QByteArray &data) const
{
    QList<MetaEvent> events;
    const int size = int(data.size());
    // An address comparison: for the loaded stream the walk starts at the chunk loadData found;
    // for any other array, at its first "MTrk".
    qint64 chunk = &data == &midiData ? qint64(trackSizePos) - 4 : data.indexOf("MTrk");
    if (chunk <= 0)
        return events;

    int track = 0;
    while (chunk + 8 <= size) {
        const QByteArray type = data.mid(int(chunk), 4);
        const quint32 declared = Bytes::bigEndian32(data, chunk + 4).value_or(0);
        const int begin = int(chunk) + 8;
        // A length past the data is clamped here, so a truncated last track is still walked up to
        // the end of the bytes.
        const int end = int(qMin<qint64>(size, begin + qint64(declared)));
        if (type == "MTrk") {
            int p = begin;
            quint8 running = 0;
            while (p < end) {
                MetaEvent event;
                event.start = p;
                event.track = track;
                // A delta-time that cannot be read, or one that leaves no status byte inside the
                // track, ends this track's walk.
                if (!readVlq(data, p, end, event.delta) || p >= end)
                    break;
                const quint8 status = quint8(data.at(p));
                if (status == kMeta) {
                    if (p + 1 >= end)
                        break;
                    event.pos = p;
                    event.type = quint8(data.at(p + 1));
                    int q = p + 2;
                    quint32 length = 0;
                    if (!readVlq(data, q, end, length))
                        break;
                    event.dataPos = q;
                    event.length = int(length);
                    // Listed even when its data runs past the track, so readers can still see it;
                    // the walk stops right after, since the next event's start is unknown.
                    event.complete = qint64(q) + length <= end;
                    events.append(event);
                    // Bytes after End of Track but inside the declared length are never read as
                    // events.
                    if (!event.complete || event.type == kEndOfTrackMeta)
                        break;
                    p = q + int(length);
                } else if (status == 0xF0 || status == 0xF7) {
                    // SysEx: a length, then that many bytes, which must lie inside the track.
                    int q = p + 1;
                    quint32 length = 0;
                    if (!readVlq(data, q, end, length) || qint64(q) + length > end)
                        break;
                    p = q + int(length);
                } else if (status >= 0x80) {
                    if (status >= 0xF0)
                        break; // not an event of a MIDI file
                    running = status;
                    // The data bytes are skipped without being checked against end; the loop
                    // condition ends the walk if they run over.
                    p += 1 + channelDataBytes(status);
                } else {
                    // Running status; kept across meta and SysEx events, as
                    // lenient readers do.
                    if (!running)
                        break;
                    p += channelDataBytes(running);
                }
            }
            // Tracks are counted by "MTrk" chunks only; other chunks are skipped by their length.
            ++track;
        } else {
            // Anything but a chunk of four letters ends the walk.
            for (char c : type) {
                if (c < 0x20 || c > 0x7E)
                    return events;
            }
        }
        // For a clamped length this lands past the data, so the outer loop ends.
        chunk = qint64(begin) + declared;
    }
    return events;
}

namespace {

// One event of a track as the walk hands it over.
struct TrackEvent
{
    quint64 time = 0;     // absolute, in ticks
    quint8 status = 0;    // running status written out
    quint8 metaType = 0;  // for a meta event
    int payload = 0;      // what follows the status byte (or the event's first data byte, under running status)
    // One past the event's last byte, which is where the next event starts.
    int end = 0;
};

// Walks every event of every track chunk from chunk on, as far as each
// track's End of Track. firstDeclared overrides the first track's length
// (as the file had it, before a repair). Calls visitor.track(n) before
// track n (from 1) and visitor.event(e) for each event. Empty when every
// track walks to its End of Track; else the first problem.
template <typename Visitor>
QString walkTracks(const QByteArray &data, qint64 chunk, quint32 firstDeclared, Visitor &visitor)
{
    const int size = int(data.size());
    int track = 0;
    while (chunk + 8 <= size) {
        const QByteArray type = data.mid(int(chunk), 4);
        // Lets a file whose first length was clamped on load still report that its first track
        // declares more bytes than follow.
        const quint32 declared = track == 0 && firstDeclared > 0 ? firstDeclared
                                                                 : Bytes::bigEndian32(data, chunk + 4).value_or(0);
        const qint64 begin = chunk + 8;
        // Unlike metaEvents, a length past the data is a problem here, not clamped.
        if (begin + qint64(declared) > size)
            return QStringLiteral("track %1 declares %2 bytes, only %3 follow").arg(track + 1).arg(declared).arg(size - begin);
        const int end = int(begin + declared);
        if (type == "MTrk") {
            visitor.track(++track);
            int p = int(begin);
            quint8 running = 0;
            quint64 time = 0;
            bool ended = false;
            while (p < end && !ended) {
                quint32 delta = 0;
                const int at = p;
                if (!readVlq(data, p, end, delta) || p >= end)
                    return QStringLiteral("track %1: the event at byte %2 is cut short").arg(track).arg(at);
                time += delta;
                TrackEvent event;
                event.time = time;
                event.status = quint8(data.at(p));
                event.payload = p + 1;
                int next = -1;
                // A meta event whose type or length cannot be read, an unknown status, or a data
                // byte with no running status leaves next at -1 and is reported below.
                if (event.status == kMeta && p + 1 < end) {
                    event.metaType = quint8(data.at(p + 1));
                    int q = p + 2;
                    quint32 length = 0;
                    if (readVlq(data, q, end, length) && qint64(q) + length <= end) {
                        next = q + int(length);
                        ended = event.metaType == kEndOfTrackMeta;
                    }
                } else if (event.status == 0xF0 || event.status == 0xF7) {
                    int q = p + 1;
                    quint32 length = 0;
                    if (readVlq(data, q, end, length) && qint64(q) + length <= end)
                        next = q + int(length);
                } else if (event.status >= 0x80 && event.status < 0xF0) {
                    running = event.status;
                    next = p + 1 + channelDataBytes(event.status);
                } else if (event.status < 0x80 && running) {
                    // Under running status the event reports the remembered status, and its
                    // payload starts at this data byte.
                    event.status = running;
                    event.payload = p;
                    next = p + channelDataBytes(running);
                }
                if (next < 0 || next > end)
                    return QStringLiteral("track %1: the event at byte %2 cannot be read").arg(track).arg(at);
                event.end = next;
                visitor.event(event);
                p = next;
            }
            // Each track must end with End of Track; walking stops at it and the next chunk is
            // found from the declared length.
            if (!ended)
                return QStringLiteral("track %1 has no End of Track").arg(track);
        }
        chunk = qint64(end);
    }
    // A stream holding only other chunk types gets "no MIDI track".
    return track == 0 ? QStringLiteral("no MIDI track") : QString();
}

} // namespace

bool RawMidiFile::checkTracks(QString *problem) const
{
    // A visitor that does nothing, so only the returned problem matters; problem is always written
    // and must point at a QString.
    struct
    {
        void track(int) {}
        void event(const TrackEvent &) {}
    } nothing;
    // The chunk starts at the "MTrk" four bytes before the length field; without a loaded track
    // the answer is "no MIDI track".
    const qint64 chunk = trackSizePos > 0 ? qint64(trackSizePos) - 4 : -1;
    *problem = chunk <= 0 ? QStringLiteral("no MIDI track")
                          : walkTracks(midiData, chunk, m_declaredTrackSize > trackSize ? m_declaredTrackSize : 0, nothing);
    return problem->isEmpty();
}

// SHA-1 over the division and, track by track, over a SHA-1 of its music events, so files
// differing only in tags give the same digest. Empty when the header is missing or any track
// cannot be walked to its End of Track.
QByteArray RawMidiFile::musicDigest() const
{
    const QByteArray &data = midiData;
    // 14 bytes reach the division at offsets 12 and 13.
    if (data.size() < 14 || !data.startsWith("MThd"))
        return QByteArray();
    // Each track's events that are music, at their times; a track of tags
    // alone adds nothing.
    struct Digest
    {
        // Room for twice the stream is reserved up front; put grows it further when needed.
        explicit Digest(const QByteArray &stream) : data(stream), events(size_t(stream.size()) * 2) {}

        const QByteArray &data;
        QCryptographicHash song {QCryptographicHash::Sha1};
        // A track's music, hashed in one piece: a call per event costs more
        // than the hashing.
        std::vector<char> events;
        size_t used = 0;
        quint64 lastTime = 0;
        bool music = false;

        void put(const char *bytes, size_t count)
        {
            if (used + count > events.size())
                events.resize(std::max(events.size() * 2, used + count));
            std::memcpy(events.data() + used, bytes, count);
            used += count;
        }
        void endTrack()
        {
            // A track holding nothing but left-out tags and End of Track has music false and adds
            // nothing to the song hash.
            if (music)
                song.addData(QCryptographicHash::hash(QByteArray::fromRawData(events.data(), int(used)),
                                                      QCryptographicHash::Sha1));
            used = 0;
            lastTime = 0;
            music = false;
        }
        void track(int number)
        {
            // Track n closes track n-1; the last track is closed by the caller after the walk.
            if (number > 1)
                endTrack();
        }
        void event(const TrackEvent &event)
        {
            // Text events that start with '@' are left out as well as the tags.
            const bool information = event.status == kMeta && event.metaType == 0x01 && textStartsWithAt(event);
            if (event.status == kMeta
                && (event.metaType == kSongTagMeta || event.metaType == quint8(kTrackNameMeta)
                    || event.metaType == quint8(kCopyrightMeta) || event.metaType == quint8(kKeySignatureMeta)
                    || information))
                return;
            // The time since the last event kept, seven bits a byte: the
            // same times give the same bytes, whatever was left out between.
            quint64 delta = quint64(event.time) - lastTime;
            lastTime = quint64(event.time);
            // Up to ten bytes of delta, since 64 bits at seven a byte need ten, plus the status
            // byte.
            char head[11];
            size_t length = 0;
            // Low seven bits first, unlike vlq. E.g. kept events at ticks 0 and 200 with a skipped
            // tag at 100: the second is written with delta 200, as 0xC8 0x01.
            while (delta >= 0x80) {
                head[length++] = char(0x80 | (delta & 0x7F));
                delta >>= 7;
            }
            head[length++] = char(delta);
            head[length++] = char(event.status);
            put(head, length);
            // For a meta event this includes the type and length bytes; under running status it
            // starts at the first data byte.
            put(data.constData() + event.payload, size_t(event.end - event.payload));
            music = music || !(event.status == kMeta && event.metaType == kEndOfTrackMeta);
        }
        // A karaoke file's "@" information text (@T title, @K, @L, ...).
        bool textStartsWithAt(const TrackEvent &event) const
        {
            // payload points at the meta type; one further on is the length, then the first text
            // byte.
            int q = event.payload + 1;
            quint32 length = 0;
            return readVlq(data, q, event.end, length) && length > 0 && q < event.end && data.at(q) == '@';
        }
    } digest {data};
    digest.song.addData(data.mid(12, 2)); // the division: ticks mean the same
    // The first chunk is found from the header's own length at offset 4, not by searching; the
    // usual length 6 gives 14.
    const qint64 chunk = 8 + qint64(Bytes::bigEndian32(data, 4).value_or(0));
    if (!walkTracks(data, chunk, m_declaredTrackSize > trackSize ? m_declaredTrackSize : 0, digest).isEmpty())
        return QByteArray();
    // Closes the last track, which no later track call would close.
    digest.endTrack();
    return digest.song.result();
}

// Text from skip bytes into the data, bounded by both the declared length and the end of data;
// skip 1 leaves out a song tag's subtype byte.
QString RawMidiFile::eventText(const QByteArray &data, const MetaEvent &event, int skip) const
{
    const qint64 end = qMin<qint64>(data.size(), qint64(event.dataPos) + event.length);
    const qint64 from = qint64(event.dataPos) + skip;
    if (from >= end)
        return QString();
    return decodeText(data.constData() + from, int(end - from));
}

// Position of the 0xFF of the first song tag of type at or after from, in any stream; unlike
// isTagOf there is no trackStart bound.
int RawMidiFile::indexOfQtraxMetaevent(const QByteArray &data, int from, qTraxMetaTypeEnum type) const
{
    for (const MetaEvent &event : metaEvents(data)) {
        if (event.type == kSongTagMeta && event.pos >= from && event.length >= 1 && event.dataPos < data.size()
            && quint8(data.at(event.dataPos)) == type)
            return event.pos;
    }
    return -1;
}

// Returns the position of the first song tag of this subtype at or after trackStart, in any track,
// with its text; -1 and an empty text when there is none.
int RawMidiFile::extractMetaevent(QString &text, qTraxMetaTypeEnum type) const
{
    text.clear();
    for (const MetaEvent &event : metaEvents(midiData)) {
        if (isTagOf(event, type)) {
            text = eventText(midiData, event, 1);
            return event.pos;
        }
    }
    return -1;
}

// Same lookup for a plain meta event of any type, matched through quint8 so types above 0x7F
// compare correctly.
int RawMidiFile::extractMetaevent(QString &text, char type) const
{
    text.clear();
    for (const MetaEvent &event : metaEvents(midiData)) {
        if (event.type == quint8(type) && event.pos >= trackStart) {
            text = eventText(midiData, event, 0);
            return event.pos;
        }
    }
    return -1;
}

// Returns the number of bytes taken out, 0 when nothing matched and midiData is left untouched.
int RawMidiFile::removeHead(bool (*matches)(const QByteArray &, const MetaEvent &, int), int wanted, bool onlyFirst)
{
    // Removing an event changes no other event's delta-time or track, so one
    // walk finds them all and one copy takes them out.
    QByteArray kept;
    int copied = 0;
    int removed = 0;
    for (const MetaEvent &event : metaEvents(midiData)) {
        // Head events only: delta-time 0, in the first track. The end of
        // the track is never taken away.
        if (event.track != 0 || event.delta != 0 || !event.complete || event.type == kEndOfTrackMeta
            || !matches(midiData, event, wanted))
            continue;
        // The copy is reserved only once something matches.
        if (kept.isNull())
            kept.reserve(midiData.size());
        // Copies everything between the end of the previous removed event and this event's
        // delta-time.
        kept.append(midiData.constData() + copied, event.start - copied);
        copied = event.dataPos + event.length;
        // E.g. an event from start 30 with data ending at 40 removes 10 bytes, and copying resumes
        // at 40.
        removed += copied - event.start;
        if (onlyFirst)
            break;
    }
    if (removed == 0)
        return 0;
    kept.append(midiData.constData() + copied, midiData.size() - copied);
    midiData = kept;
    // Every removed event lies in the first track, so only its length changes.
    trackSize -= quint32(removed);
    updateTrackSize();
    return removed;
}

int RawMidiFile::removeHeadMetaevent(qTraxMetaTypeEnum type, bool onlyFirst)
{
    return removeHead(
        [](const QByteArray &data, const MetaEvent &event, int wanted) {
            // Matches the subtype byte; length at least 1 keeps the read inside the event.
            return event.type == kSongTagMeta && event.length >= 1 && quint8(data.at(event.dataPos)) == wanted;
        },
        type, onlyFirst);
}

int RawMidiFile::removeHeadMetaevent(char type, bool onlyFirst)
{
    // Any meta type; wanted holds the type as 0 to 255, like event.type.
    return removeHead([](const QByteArray &, const MetaEvent &event, int wanted) { return event.type == wanted; },
                      quint8(type), onlyFirst);
}

// Returns the bytes inserted, or 0 when pos is not inside the first track or no track was loaded.
int RawMidiFile::insertEvent(const QByteArray &body, int pos)
{
    // Only into a loaded stream, and only inside its first track, whose
    // length is the one kept up to date.
    if (trackStart <= 0 || pos < trackStart || qint64(pos) > qint64(trackStart) + trackSize
        || pos > midiData.size())
        return 0;
    midiData.insert(pos, body);
    trackSize += quint32(body.size());
    updateTrackSize();
    return int(body.size());
}

int RawMidiFile::insertMetaevent(const QByteArray &payload, qTraxMetaTypeEnum type, int pos)
{
    return insertEvent(songTagEvent(payload, type), pos);
}

// A plain meta event at delta-time 0 whose length is the payload size.
int RawMidiFile::insertMetaevent(const QByteArray &payload, char type, int pos)
{
    QByteArray body;
    body.reserve(payload.size() + 8);
    body.append('\0').append(char(kMeta)).append(type);
    body.append(vlq(quint32(payload.size()))).append(payload);
    return insertEvent(body, pos);
}

void RawMidiFile::updateTrackSize()
{
    // Without a loaded track, or with the field past the data, nothing is written.
    if (trackSizePos <= 0 || qint64(trackSizePos) + 4 > midiData.size())
        return;
    // Writes trackSize big-endian over the four bytes of the length field.
    qToBigEndian(trackSize, reinterpret_cast<uchar *>(midiData.data()) + trackSizePos);
}

// ---------------------------------------------------------------------------
// Key signature

namespace {

struct KeyMaps
{
    QMap<QString, unsigned short> codes;
    QMap<unsigned short, QString> names;
};

// Built once: every RawMidiFile (two per song loaded) takes shallow copies.
const KeyMaps &keyMaps()
{
    // A function-local static is initialised once, even with several threads.
    static const KeyMaps maps = [] {
        static const struct
        {
            const char *name;
            unsigned short code;
        } keys[] = {
            {"C#", 0x0700}, {"A#-", 0x0701}, {"F#", 0x0600}, {"D#-", 0x0601}, {"B", 0x0500},   {"G#-", 0x0501},
            {"E", 0x0400},  {"C#-", 0x0401}, {"A", 0x0300},  {"F#-", 0x0301}, {"D", 0x0200},   {"B-", 0x0201},
            {"G", 0x0100},  {"E-", 0x0101},  {"C", 0x0000},  {"A-", 0x0001},  {"F", 0xFF00},   {"D-", 0xFF01},
            {"Bb", 0xFE00}, {"G-", 0xFE01},  {"Eb", 0xFD00}, {"C-", 0xFD01},  {"Ab", 0xFC00},  {"F-", 0xFC01},
            {"Db", 0xFB00}, {"Bb-", 0xFB01}, {"Gb", 0xFA00}, {"Eb-", 0xFA01}, {"Cb", 0xF900},  {"Ab-", 0xF901},
        };
        KeyMaps built;
        for (const auto &key : keys) {
            built.codes.insert(QString::fromLatin1(key.name), key.code);
            built.names.insert(key.code, QString::fromLatin1(key.name));
        }
        // Names that sound the same as one of the table; they read back under it.
        built.codes.insert(QStringLiteral("G#"), 0xFC00);
        built.codes.insert(QStringLiteral("Db-"), 0x0401);
        built.codes.insert(QStringLiteral("D#"), 0xFD00);
        return built;
    }();
    return maps;
}

} // namespace

void RawMidiFile::populateKeyMaps()
{
    const KeyMaps &maps = keyMaps();
    keyCodes = maps.codes;
    keyNames = maps.names;
}

QString RawMidiFile::keyOf(const MetaEvent &event) const
{
    // Bytes the event does not hold read as 0.
    const auto dataByte = [&](int i) -> quint8 {
        const qint64 at = qint64(event.dataPos) + i;
        return i < event.length && at < midiData.size() ? quint8(midiData.at(int(at))) : 0;
    };
    const quint8 sf = dataByte(0);
    const quint8 mi = dataByte(1);
    // E.g. data bytes FF 00 give 0xFF00, "F"; a missing byte counts as 0.
    const unsigned short code = (sf << 8) | mi;
    const auto name = keyNames.constFind(code);
    if (name != keyNames.cend())
        return name.value();
    // An unknown code is logged under the category that is off by default and reads as an empty
    // name.
    qCDebug(lcMidi) << "[RawMidiFile::extractKey] WARNING: unknown key metaevent"
                    << QStringLiteral("[sf=%1|mi=%2]")
                           .arg(QString::number(sf, 16).rightJustified(2, QLatin1Char('0')),
                                QString::number(mi, 16).rightJustified(2, QLatin1Char('0')).toUpper())
                    << "in MIDI file.";
    return QString();
}

int RawMidiFile::extractKey(QString &text) const
{
    text.clear();
    for (const MetaEvent &event : metaEvents(midiData)) {
        // The first key signature at or after trackStart, in any track.
        if (event.type != quint8(kKeySignatureMeta) || event.pos < trackStart)
            continue;
        text = keyOf(event);
        return event.pos;
    }
    return -1;
}

QString RawMidiFile::key() const
{
    QString text;
    extractKey(text);
    return text;
}

bool RawMidiFile::hasKey() const
{
    QString text;
    return extractKey(text) >= 0;
}

void RawMidiFile::setKey(const QString &name)
{
    // Every head key signature goes first, so an empty name leaves the file with none.
    removeHeadMetaevent(kKeySignatureMeta, false);
    if (name.isEmpty())
        return;
    QString compact = name;
    // Spaces are dropped, so "F# -" finds "F#-".
    compact.remove(QLatin1Char(' '));
    if (!compact.isEmpty() && !keyCodes.contains(compact)) {
        qCDebug(lcMidi) << "[RawMidiFile::setKey] WARNING: unknown key:" << compact << ". Metaevent not added !!!";
        return;
    }
    // A name made only of spaces ends up empty here and stores code 0, which reads back as "C".
    const unsigned short code = compact.isEmpty() ? 0 : keyCodes.value(compact);
    QByteArray payload;
    payload.append(char(code >> 8)).append(char(code & 0xFF));
    // Inserted at trackStart, it becomes the first event of the first track.
    insertMetaevent(payload, kKeySignatureMeta, trackStart);
}

QStringList RawMidiFile::getKeysList() const
{
    // In code order, as QMap keeps its keys sorted: "C" (0x0000) comes first, the codes from
    // 0xF900 last.
    return keyNames.values();
}

// ---------------------------------------------------------------------------
// Song tags

QString RawMidiFile::textTag(qTraxMetaTypeEnum type) const
{
    QString text;
    extractMetaevent(text, type);
    return text;
}

bool RawMidiFile::hasTag(qTraxMetaTypeEnum type) const
{
    QString text;
    return extractMetaevent(text, type) >= 0;
}

void RawMidiFile::setTextTag(qTraxMetaTypeEnum type, const QString &text)
{
    // An empty text still inserts a tag holding only its subtype byte, so hasTag becomes true with
    // an empty value.
    removeHeadMetaevent(type, false);
    insertMetaevent(cutTag(text).toUtf8(), type, trackStart);
}

int RawMidiFile::numberTag(qTraxMetaTypeEnum type) const
{
    QString text;
    if (extractMetaevent(text, type) < 0)
        return 0;
    bool ok = false;
    // Anything that is not a plain non-negative integer, such as "-12" or "12s", reads as 0.
    const int value = text.toInt(&ok, 10);
    return ok && value >= 0 ? value : 0;
}

QString RawMidiFile::title() const
{
    QString text;
    extractMetaevent(text, kTrackNameMeta);
    return text;
}

bool RawMidiFile::hasTitle() const
{
    QString text;
    return extractMetaevent(text, kTrackNameMeta) >= 0;
}

void RawMidiFile::setTitle(const QString &title)
{
    // The same remove-then-insert as setTextTag, with a plain track-name event and no subtype
    // byte.
    removeHeadMetaevent(kTrackNameMeta, false);
    insertMetaevent(cutTag(title).toUtf8(), kTrackNameMeta, trackStart);
}

QString RawMidiFile::genre() const { return textTag(GenreMeta); }
QString RawMidiFile::artist() const { return textTag(ArtistMeta); }
QString RawMidiFile::author() const { return textTag(AuthorMeta); }

bool RawMidiFile::hasGenre() const { return hasTag(GenreMeta); }

bool RawMidiFile::hasArtist() const { return hasTag(ArtistMeta); }

bool RawMidiFile::hasAuthor() const { return hasTag(AuthorMeta); }

void RawMidiFile::setGenre(const QString &genre) { setTextTag(GenreMeta, genre); }
void RawMidiFile::setArtist(const QString &artist) { setTextTag(ArtistMeta, artist); }
void RawMidiFile::setAuthor(const QString &author) { setTextTag(AuthorMeta, author); }

int RawMidiFile::length() const { return numberTag(LengthMeta); }
int RawMidiFile::userBpm() const { return numberTag(UserBpmMeta); }

bool RawMidiFile::hasLength() const { return hasTag(LengthMeta); }

bool RawMidiFile::hasUserBpm() const { return hasTag(UserBpmMeta); }

void RawMidiFile::setLength(int seconds) { setTextTag(LengthMeta, QString::number(seconds)); }
void RawMidiFile::setUserBpm(int bpm) { setTextTag(UserBpmMeta, QString::number(bpm)); }

bool RawMidiFile::isQtrax() const
{
    QString text;
    if (extractMetaevent(text, kCopyrightMeta) < 0)
        return false;
    const QString upper = text.toUpper();
    return upper.contains(QLatin1String("Q-TRAX")) || upper.contains(QLatin1String("GRENVOLK"));
}

int RawMidiFile::tempoBpm() const
{
    for (const MetaEvent &event : metaEvents(midiData)) {
        if (event.type != kSetTempoMeta || !event.complete || event.length != 3)
            continue;
        const quint32 perQuarter = Bytes::bigEndian(midiData, event.dataPos, 3).value_or(0);
        // Microseconds per quarter note to beats per minute, rounded; 500000 gives 120, 480000
        // gives 125.
        return perQuarter == 0 ? 0 : int((60000000.0 / perQuarter) + 0.5);
    }
    return 0;
}

bool RawMidiFile::hasLyrics() const
{
    for (const MetaEvent &event : metaEvents(midiData)) {
        // complete with a length of at least 1 puts the first data byte inside the stream.
        if (!event.complete || event.length < 1)
            continue;
        if (event.type == kLyricMeta)
            return true;
        if (event.type == kTextMeta) {
            const char first = midiData.at(event.dataPos);
            if (first == '/' || first == '\\'
                || (first == '@' && event.length >= 2 && midiData.at(event.dataPos + 1) == 'K'))
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Markers

int RawMidiFile::extractMarkersList(QList<Marker> &markers) const
{
    markers.clear();
    // Returns the position of the first marker, -1 when there is none.
    int first = -1;
    for (const MetaEvent &event : metaEvents(midiData)) {
        if (!isTagOf(event, MarkerMeta))
            continue;
        markers.append(markerOf(event));
        if (first < 0)
            first = event.pos;
    }
    return first;
}

bool RawMidiFile::isTagOf(const MetaEvent &event, quint8 type) const
{
    // A song tag of this subtype at or after trackStart, in any track.
    return event.type == kSongTagMeta && event.pos >= trackStart && event.length >= 1
        && event.dataPos < midiData.size() && quint8(midiData.at(event.dataPos)) == type;
}

Marker RawMidiFile::markerOf(const MetaEvent &event) const
{
    Marker marker;
    // An event too short for its bar number reads as bar 0, no text.
    if (event.length >= 3 && qint64(event.dataPos) + 3 <= midiData.size()) {
        // The bar is the two bytes after the subtype; 01 2C reads as 300.
        marker.bar = (quint8(midiData.at(event.dataPos + 1)) << 8) | quint8(midiData.at(event.dataPos + 2));
        marker.text = eventText(midiData, event, 3);
    }
    return marker;
}

// One walk fills every tag, instead of one walk per getter.
RawMidiFile::SongTags RawMidiFile::songTags() const
{
    // The first event of each kind counts, as for the tags one by one.
    SongTags tags;
    bool title = false, copyright = false, key = false;
    quint32 seen = 0; // song tags by subtype
    QString length, bpm;
    for (const MetaEvent &event : metaEvents(midiData)) {
        if (event.pos < trackStart)
            continue;
        if (event.type == kSongTagMeta) {
            if (event.length < 1 || event.dataPos >= midiData.size())
                continue;
            const quint8 type = quint8(midiData.at(event.dataPos));
            if (type == MarkerMeta) {
                tags.markers.append(markerOf(event));
                continue;
            }
            // Subtypes of 32 or more do not fit the mask and are skipped; a repeated subtype keeps
            // its first value.
            if (type >= 32 || (seen & (1u << type)))
                continue;
            seen |= 1u << type;
            QString *text = type == GenreMeta ? &tags.genre
                : type == ArtistMeta          ? &tags.artist
                : type == AuthorMeta          ? &tags.author
                : type == LengthMeta          ? &length
                : type == UserBpmMeta         ? &bpm
                                              : nullptr;
            // Other subtypes below 32 are marked as seen but not read.
            if (text)
                *text = eventText(midiData, event, 1);
        } else if (event.type == quint8(kTrackNameMeta) && !title) {
            title = true;
            tags.title = eventText(midiData, event, 0);
        } else if (event.type == quint8(kCopyrightMeta) && !copyright) {
            copyright = true;
            const QString upper = eventText(midiData, event, 0).toUpper();
            tags.isQtrax = upper.contains(QLatin1String("Q-TRAX")) || upper.contains(QLatin1String("GRENVOLK"));
        } else if (event.type == quint8(kKeySignatureMeta) && !key) {
            key = true;
            tags.key = keyOf(event);
        }
    }
    // The same rule as numberTag: anything but a non-negative integer is 0.
    const auto number = [](const QString &text) {
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        return ok && value >= 0 ? value : 0;
    };
    tags.length = number(length);
    tags.userBpm = number(bpm);
    return tags;
}

QList<Marker> RawMidiFile::markersList() const
{
    QList<Marker> markers;
    extractMarkersList(markers);
    return markers;
}

bool RawMidiFile::hasMarkers() const
{
    QList<Marker> markers;
    return extractMarkersList(markers) >= 0;
}

void RawMidiFile::setMarkersList(const QList<Marker> &markers)
{
    removeHeadMetaevent(MarkerMeta, false);
    // All markers go in with one insert, in list order.
    QByteArray events;
    for (const Marker &marker : markers)
        events += songTagEvent(markerPayload(cutTag(marker.text), quint16(marker.bar)), MarkerMeta);
    // An empty list inserts nothing, leaving no markers.
    insertEvent(events, trackStart);
}

int RawMidiFile::insertMarker(const QString &text, unsigned short bar)
{
    // The text is not cut here, unlike in setMarkersList.
    return insertMetaevent(markerPayload(text, bar), MarkerMeta, trackStart);
}

int RawMidiFile::dbgInsertMarker(const QString &text, unsigned short bar)
{
    return insertMarker(text, bar);
}
