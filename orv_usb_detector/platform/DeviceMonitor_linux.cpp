// Device notices from a udev monitor, read when its socket becomes readable.

#include "DeviceMonitor.h"

#include "DeviceEvents.h"

#include <QSocketNotifier>

#include <libudev.h>

namespace tw::platform {

namespace {

QString Text(const char* s) {
    return s != nullptr ? QString::fromUtf8(s) : QString();
}

DeviceEvent EventOf(udev_device* device) {
    DeviceEvent e;
    e.action = Text(udev_device_get_action(device));
    e.subsystem = Text(udev_device_get_subsystem(device));
    e.devtype = Text(udev_device_get_devtype(device));
    e.devpath = Text(udev_device_get_devpath(device));
    e.devname = Text(udev_device_get_devnode(device));
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device)) {
        e.properties.insert(Text(udev_list_entry_get_name(entry)),
                            Text(udev_list_entry_get_value(entry)));
    }
    return e;
}

class UdevMonitor final : public DeviceMonitor {
public:
    UdevMonitor(udev* u, udev_monitor* m, QObject* owner, Handler handler)
        : mUdev(u), mMonitor(m), mHandler(std::move(handler)),
          mNotifier(udev_monitor_get_fd(m), QSocketNotifier::Read, owner) {
        QObject::connect(&mNotifier, &QSocketNotifier::activated, owner, [this] { Read(); });
    }
    ~UdevMonitor() override {
        mNotifier.setEnabled(false);
        udev_monitor_unref(mMonitor);
        udev_unref(mUdev);
    }

private:
    void Read() {
        udev_device* device = udev_monitor_receive_device(mMonitor);
        if (device == nullptr)
            return;
        const DeviceEvent event = EventOf(device);
        udev_device_unref(device);
        if (const std::optional<DeviceNotice> notice = mTranslator.Translate(event))
            mHandler(notice->event, notice->record);
    }

    udev* mUdev;
    udev_monitor* mMonitor;
    Handler mHandler;
    DeviceEventTranslator mTranslator;
    QSocketNotifier mNotifier;
};

} // namespace

std::unique_ptr<DeviceMonitor> DeviceMonitor::Start(QObject* owner, Handler handler) {
    udev* u = udev_new();
    if (u == nullptr)
        return nullptr;
    udev_monitor* m = udev_monitor_new_from_netlink(u, "udev");
    if (m == nullptr) {
        udev_unref(u);
        return nullptr;
    }
    const bool ok = udev_monitor_filter_add_match_subsystem_devtype(m, "usb", "usb_device") >= 0 &&
                    udev_monitor_filter_add_match_subsystem_devtype(m, "tty", nullptr) >= 0 &&
                    udev_monitor_filter_add_match_subsystem_devtype(m, "block", nullptr) >= 0 &&
                    udev_monitor_enable_receiving(m) >= 0 && udev_monitor_get_fd(m) >= 0;
    if (!ok) {
        udev_monitor_unref(m);
        udev_unref(u);
        return nullptr;
    }
    return std::make_unique<UdevMonitor>(u, m, owner, std::move(handler));
}

} // namespace tw::platform
