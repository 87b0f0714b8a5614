#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace Catraca {

// Appends little-endian numbers and byte runs to a packet being written.
// A save writes several small pieces for every row, so the buffer grows by
// doubling and each piece is copied in place, without a call into the
// container per byte.
class ByteWriter {
public:
    void Unsigned(quint64 value, int size)
    {
        char *out = Grow(size);
        for (int index = 0; index < size; ++index)
            out[index] = char((value >> (8 * index)) & 0xFF);
    }
    void U8(quint8 value) { Unsigned(value, 1); }
    void U16(quint16 value) { Unsigned(value, 2); }
    void U32(quint32 value) { Unsigned(value, 4); }
    void Bytes(const QByteArray &run) { Bytes(run.constData(), run.size()); }
    // A row's values are mostly a few bytes long: those are copied in two
    // overlapping moves of a fixed size, which the compiler makes plain
    // loads and stores, rather than by a call into the library.
    void Bytes(const char *run, qsizetype count)
    {
        if (count <= 0)
            return;
        char *out = Grow(count);
        if (count > 16) {
            std::memcpy(out, run, size_t(count));
        } else if (count >= 8) {
            std::memcpy(out, run, 8);
            std::memcpy(out + count - 8, run + count - 8, 8);
        } else if (count >= 4) {
            std::memcpy(out, run, 4);
            std::memcpy(out + count - 4, run + count - 4, 4);
        } else {
            out[0] = run[0];
            out[count / 2] = run[count / 2];
            out[count - 1] = run[count - 1];
        }
    }
    // Appends `count` zero bytes and gives them to be filled in place, until
    // the next piece is appended.
    char *Zeros(qsizetype count)
    {
        char *out = Grow(count);
        std::fill(out, out + count, '\0');
        return out;
    }
    // Overwrites a number written earlier, once its value is known.
    void PatchUnsigned(qsizetype position, quint64 value, int size)
    {
        char *out = bytes_.data() + position;
        for (int index = 0; index < size; ++index)
            out[index] = char((value >> (8 * index)) & 0xFF);
    }
    qsizetype Size() const { return size_; }
    QByteArray Result()
    {
        bytes_.resize(size_);
        return bytes_;
    }

private:
    char *Grow(qsizetype count)
    {
        if (size_ + count > bytes_.size())
            bytes_.resize(std::max<qsizetype>(size_ + count, 2 * bytes_.size() + 256));
        char *out = bytes_.data() + size_;
        size_ += count;
        return out;
    }

    QByteArray bytes_;
    qsizetype size_ = 0;
};

}  // namespace Catraca
