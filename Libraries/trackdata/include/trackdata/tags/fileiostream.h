#pragma once
// The tag library's stream over the program's file objects, so tags of
// local, cached and network files are read and rewritten through the same
// files as everything else. The file keeps its own position, length and
// open mode; the stream only holds it. Never throws: a closed file reads
// empty and ignores writes, a read-only one ignores writes.

#include "ulvo/file.h"

#include <taglib/tiostream.h>

class ulvoFileIOStream : public TagLib::IOStream
{
public:
    explicit ulvoFileIOStream(ulvo::refptr<ulvoFile> file);
    ~ulvoFileIOStream() override;

    // The file's name: the tag library picks the file type by its extension.
    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    // Writes `data` over `replace` bytes at `start`, moving the rest of the
    // file in 8192-byte blocks when the sizes differ.
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    void clear() override { }
    long tell() const override;
    long length() override;
    void truncate(long length) override;

private:
    static constexpr unsigned long kBlockSize = 8192;

    ulvo::refptr<ulvoFile> m_file;
};
