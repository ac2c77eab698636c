#pragma once
// The kept control-file serial in memory, with a count of writes; it can be made unreadable.

#include "UpdateSerial.h"

namespace tw::test {

class FakeUpdateSerialStore : public IUpdateSerialStore {
public:
    std::optional<qint64> LastSerial() const override {
        return unreadable ? std::nullopt : std::optional<qint64>(serial);
    }
    void SetLastSerial(qint64 value) override {
        serial = value;
        ++writes;
    }

    qint64 serial = 0;
    bool unreadable = false; // the settings cannot be read
    int writes = 0;
};

} // namespace tw::test
