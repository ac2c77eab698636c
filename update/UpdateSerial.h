#pragma once
// The highest control-file serial number the user's program has accepted, kept across runs
// so that a server serving an older file is noticed (see ControlFile.h).
//
// A kept serial that cannot be read is not taken for "none kept": that would let an old,
// validly signed control file through again. Until it can be read, no update is accepted.

#include <QString>
#include <functional>
#include <optional>

namespace tw {

class IUpdateSerialStore {
public:
    virtual ~IUpdateSerialStore() = default;
    // 0 when no current-format control file was accepted yet; nothing when the kept serial
    // cannot be read.
    virtual std::optional<qint64> LastSerial() const = 0;
    virtual void SetLastSerial(qint64 serial) = 0;
};

// Why an update is refused while the kept serial cannot be read.
QString UnreadableSerialReason();

// The serial kept as text through an option store's read and write of that option. `read`
// gives the text as stored (empty when never written), or nothing when the option cannot be
// read; a text that is not a serial number (a whole number from 1) cannot be read either.
class OptionSerialStore : public IUpdateSerialStore {
public:
    OptionSerialStore(std::function<std::optional<QString>()> read,
                      std::function<void(const QString&)> write)
        : read_(std::move(read)), write_(std::move(write)) {}

    std::optional<qint64> LastSerial() const override;
    void SetLastSerial(qint64 serial) override;

private:
    std::function<std::optional<QString>()> read_;
    std::function<void(const QString&)> write_;
};

} // namespace tw
