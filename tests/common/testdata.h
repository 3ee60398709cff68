/*
 * Reproducible pseudo-random bytes for codec tests and benchmarks. Every generator builds its own
 * Rng from a seed, so the same size and seed always give the same bytes. random gives noise that
 * should not compress. repetitive gives long runs of one letter and a repeated phrase. midiLike
 * gives a Standard MIDI File header and one track made of six note patterns that recur with small
 * random changes. Each generator cuts its output to exactly the requested size.
 */
#ifndef BREVIO_TESTS_TESTDATA_H
#define BREVIO_TESTS_TESTDATA_H

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// Deterministic inputs for codec tests and benchmarks.
namespace TestData {

// A 64-bit xorshift generator; its state changes only through next.
class Rng
{
public:
    // Xorshift maps a zero state to zero forever, so a zero seed is swapped for a fixed nonzero
    // state.
    explicit Rng(quint64 seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    quint32 next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        // Returns bits 16 to 47 of the new state, which skips the lowest bits.
        return quint32(m_state >> 16);
    }
    // Remainder of next, in 0 to bound-1; bound must not be zero.
    quint32 below(quint32 bound) { return next() % bound; }

private:
    quint64 m_state;
};

inline QByteArray random(int size, quint64 seed = 1)
{
    Rng rng(seed);
    // Every byte is written below, so it need not be initialised.
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(rng.next());
    return data;
}

// Runs of one byte and short repeated phrases.
inline QByteArray repetitive(int size, quint64 seed = 2)
{
    Rng rng(seed);
    QByteArray data;
    data.reserve(size);
    const QByteArray phrase("la la la karaoke ");
    while (data.size() < size) {
        // Half the time a run of 1 to 200 copies of 'a', 'b' or 'c'; otherwise the whole phrase.
        if (rng.below(2))
            data.append(QByteArray(int(rng.below(200)) + 1, char('a' + rng.below(3))));
        else
            data.append(phrase);
    }
    // The last piece can run past size, so the data is cut back.
    data.truncate(size);
    return data;
}

// A Standard MIDI File shape: header, one track of bars built from a few
// patterns that come back (verse, chorus) with varying velocities, timing
// and notes, and a lyric syllable now and then, as real songs are.
inline QByteArray midiLike(int size, quint64 seed = 3)
{
    Rng rng(seed);
    QByteArray data;
    data.reserve(size + 64);
    data.append("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14);
    data.append("MTrk", 4);
    // The 14-byte header, "MTrk" and the four length bytes come to 22, so the declared track
    // length equals what is left after truncation; for size 1000 it is 978. Below 22 it is 0.
    const quint32 length = quint32(qMax(0, size - 22));
    for (int shift = 24; shift >= 0; shift -= 8)
        data.append(char((length >> shift) & 0xFF));

    struct Event { quint8 delta, status, note, velocity; };
    QVector<QVector<Event>> patterns(6);
    for (auto &pattern : patterns) {
        const int events = 8 + int(rng.below(12));
        for (int i = 0; i < events; ++i) {
            const quint8 channel = quint8(rng.below(10));
            const quint8 on = quint8(0x90 | channel);
            // A note-on starts right away one time in three, otherwise 24 to 96 ticks later; it is
            // followed by a velocity-0 note-on that ends the note 24 or 48 ticks later. Every
            // delta stays below 128, so one byte is a valid variable-length quantity.
            pattern.append({quint8(rng.below(3) == 0 ? 0 : 0x18 * (1 + rng.below(4))), on,
                            quint8(36 + rng.below(48)), quint8(64 + rng.below(64))});
            pattern.append({quint8(0x18 * (1 + rng.below(2))), on, pattern.last().note, 0});
        }
    }
    static const char *const syllables[] = {"a", "mo", "re ", "cuo", "re", "so", "le ", "ma", "re "};
    int section = 0;
    // Before each pass there is a 1 in 8 chance of switching to a random pattern, which makes
    // sections recur as verse and chorus do.
    while (data.size() < size) {
        if (rng.below(8) == 0)
            section = int(rng.below(quint32(patterns.size())));
        for (const Event &event : patterns.at(section)) {
            quint8 delta = event.delta;
            quint8 note = event.note;
            quint8 velocity = event.velocity;
            if (velocity && rng.below(3) == 0)
                velocity = quint8(64 + rng.below(64));
            if (rng.below(12) == 0)
                delta = quint8(delta + rng.below(8));
            if (rng.below(24) == 0)
                note = quint8(note + rng.below(5));
            data.append(char(delta));
            data.append(char(event.status));
            data.append(char(note));
            data.append(char(velocity));
            // Lyric meta events only come after note-ons that have a velocity.
            if (velocity && rng.below(10) == 0) {
                const QByteArray text(syllables[rng.below(9)]);
                data.append(char(0));
                data.append("\xFF\x05", 2);
                data.append(char(text.size()));
                data.append(text);
            }
        }
    }
    // The last pattern can end in the middle of an event; only the length matters.
    data.truncate(size);
    return data;
}

} // namespace TestData

#endif
