#ifndef BREVIO_SONGFORMAT_H
#define BREVIO_SONGFORMAT_H

// The format numbers every song model reports through fileType(), and that
// SongInfo::fileTypeEnum names for callers. They live here, once; the format
// classes use these names rather than the numbers.
namespace SongFormat {

enum Number : int {
    Unknown = 0,
    Midi0 = 1,
    Midi1 = 2,
    Pq3 = 3,
    Pq4 = 4,
    Pq5 = 5,
    Mp3 = 6,
};

} // namespace SongFormat

#endif
