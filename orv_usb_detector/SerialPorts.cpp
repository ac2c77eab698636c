/*
 * A per-thread stack of snapshots: each constructor reads the ports once and becomes current, and
 * its destructor restores the outer one.
 */
#include "SerialPorts.h"

namespace tw {
namespace {

thread_local const SerialPortsSnapshot* gSnapshot = nullptr;

} // namespace

SerialPortsSnapshot::SerialPortsSnapshot() : ports_(ReadSerialPorts()), outer_(gSnapshot) {
    gSnapshot = this;
}

SerialPortsSnapshot::~SerialPortsSnapshot() {
    gSnapshot = outer_;
}

QList<TSerialPort> ListSerialPorts() {
    return gSnapshot ? gSnapshot->ports_ : ReadSerialPorts();
}

} // namespace tw
