#pragma once
// The system's device notices: serial ports, disk volumes and USB devices that arrive or go,
// handed on as device-change notices while the event loop runs.

#include "DeviceBroadcast.h"

#include <QObject>
#include <functional>
#include <memory>

namespace tw::platform {

class DeviceMonitor {
public:
    using Handler = std::function<void(quint32 event, const DevBroadcast& record)>;

    // Starts watching; notices reach `handler` on the thread of `owner`. Null when the system
    // offers no device notices (e.g. no udev in a container).
    static std::unique_ptr<DeviceMonitor> Start(QObject* owner, Handler handler);
    virtual ~DeviceMonitor() = default;
};

} // namespace tw::platform
