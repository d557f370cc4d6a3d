#pragma once
// A read-only view of an audio file in which its tags hold no more pictures
// than the reader takes: the tag library reads a tag, and a decoder the tag
// before the audio, whole, so a file of forty pictures of 16 MB would be
// held at once. The view leaves out the pictures the reader does not take,
// any picture past kMaxPictureBytes (with a warning) and any other part of a
// tag past kMaxTagPartBytes, and mends the sizes around what it left out;
// everything else is the file's own bytes.
//
// Read in ID3v2 tags (at the start of the file, one after another, and in
// the "id3 "/"ID3 " chunk of a WAV or AIFF file), FLAC metadata blocks, an
// APE tag at the end of a file, the comment of Ogg Vorbis and of Ogg Opus,
// the metadata blocks of FLAC in Ogg (no reader takes the pictures of
// these two) and the
// cover item of an MP4 file (for a decoder renamed where it lies, so that
// the offsets of the audio hold).
// A file with nothing to leave out is read as it is (`boundedView` hands the
// file itself back). The plan reads only the headers of frames, blocks and
// chunks, never more than a bounded number of them.

#include "ulvo/file.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace trackdata::pictures
{

// The largest picture read, and the largest other frame or block of a tag.
constexpr std::int64_t kMaxPictureBytes = std::int64_t(16) << 20;
constexpr std::int64_t kMaxTagPartBytes = std::int64_t(16) << 20;
// The largest run of Ogg header packets the readers assemble (a picture and
// a part past it): of a stream whose layout the walk does not follow, and
// of any one header packet a decoder's Ogg layer gathers.
constexpr std::int64_t kMaxOggHeaderBytes = kMaxPictureBytes + kMaxTagPartBytes;

// Which pictures the view keeps: the first one (of a tag, or the FLAC
// picture list) for the tag reader, none for a decoder, which reads none.
enum class Keep { FirstPicture, NoPicture };

// One stretch of the view: `length` bytes of the file from `from`, or the
// view's own bytes (`own`, `from` -1).
struct Piece {
    std::int64_t from = -1;
    std::int64_t length = 0;
    QByteArray own;
};

struct Plan {
    // The view, in order; empty when the file is read as it is.
    std::vector<Piece> pieces;
    // What was left out past a bound, for the warnings.
    std::vector<QString> passedOver;
};

// Reads `count` bytes at `offset` of the file into `to`; false when they are not all there.
using ReadAt = std::function<bool(std::int64_t offset, char* to, std::int64_t count)>;

// The view of a file of `length` bytes. `keep` NoPicture leaves pictures out
// only when the file's pictures hold more than kMaxPictureBytes: a decoder
// then reads the same bytes as before for every other file.
Plan plan(const ReadAt& read, std::int64_t length, Keep keep);

// The file through its plan; the file itself when the plan leaves nothing
// out. The warnings go to the tag reader's category.
ulvo::refptr<ulvoFile> boundedView(const ulvo::refptr<ulvoFile>& file, Keep keep);

} // namespace trackdata::pictures
