#pragma once
// Turning a fuzzer's bytes into the inputs of the program's parsers.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace tw::fuzz {

// The bytes as text, as the program reads a file or a tool's output: UTF-8, invalid
// sequences replaced.
inline QString Text(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Reads the input in pieces: a length byte, then that many bytes, until the input ends.
class Pieces {
public:
    Pieces(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return pos_ >= size_; }
    QByteArray Next() {
        if (AtEnd())
            return {};
        size_t n = data_[pos_++];
        n = n < size_ - pos_ ? n : size_ - pos_;
        QByteArray piece(reinterpret_cast<const char*>(data_ + pos_), qsizetype(n));
        pos_ += n;
        return piece;
    }
    QString NextText() { return QString::fromUtf8(Next()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A property the target checks failed: say which, with the input's size, and abort so the
// fuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "property broken: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

} // namespace tw::fuzz
