// The device library path: notifications, lockdown values, identity, the
// examination, the diagnostics relay and the crash-log copy, in the call
// order every device operation follows: subscribe, read the live device,
// connect, (pairing check), validate, start session, work, stop session,
// disconnect.
#include "device/MobileDeviceProbe_p.h"

#include "device/AFCSession_p.h"
#include "device/BatteryIngest_p.h"
#include "device/DeviceAccess.h"
#include "device/DeviceLibrary_p.h"
#include "device/DeviceText_p.h"
#include "device/IPhoneModel.h"
#include "device/PlistLink_p.h"
#include "device/UsbmuxProbe_p.h"

#include <QLocale>
#include <QMap>

#include <sys/socket.h>

#include <mutex>

using namespace orbel::device;

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

// Guards the subscription flag, the remembered UDIDs and the live device;
// held only for short reads and writes, never across a library call.
std::mutex g_lock;
bool g_subscribed = false;
// Holds each UDID once, in order of arrival: handleNotify() adds on codes 1 and 4 and removes on
// code 2.
QStringList g_lastUDIDs;
std::optional<QString> g_liveRef;

// The callback handed to library::subscribe(). It takes g_lock itself, so nobody may hold that
// lock while making a call that could deliver a notification. An empty UDID changes nothing.
void handleNotify(const QString& udid, unsigned code)
{
    if (udid.isEmpty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    g_liveRef = udid;
    if (code == 1 || code == 4) {
        if (!g_lastUDIDs.contains(udid)) {
            g_lastUDIDs.append(udid);
        }
    } else if (code == 2) {
        g_lastUDIDs.removeAll(udid);
    }
}

// Ends a device operation on every path: the session is stopped and the
// device disconnected, whatever the operation returned.
class ConnectedLink {
public:
    // Takes charge of a link that is already connected. The object must go out of scope before
    // anything else needs the phone.
    explicit ConnectedLink(library::Link* link) : m_link(link) {}
    ~ConnectedLink()
    {
        // The session is stopped first because that call still needs the connected link, which
        // disconnect() ends.
        if (library::hasStopSession()) {
            library::stopSession(m_link);
        }
        library::disconnect(m_link);
    }
    // A copy would stop the session and disconnect the same link a second time.
    ConnectedLink(const ConnectedLink&) = delete;
    ConnectedLink& operator=(const ConnectedLink&) = delete;
    library::Link* get() const { return m_link; }

private:
    library::Link* m_link;
};

// Only a failed connect gives an empty result; pairing validation and session start run where the
// library offers them. The caller must hand the link to a ConnectedLink at once, since nothing
// here disconnects it.
std::optional<library::Link*> connectAndStart(const QString& udid)
{
    library::Link* link = nullptr;
    if (library::connect(udid, link) != 0 || !link) {
        return std::nullopt;
    }
    if (library::hasValidatePairing()) {
        library::validatePairing(link);
    }
    if (library::hasStartSession()) {
        library::startSession(link);
    }
    return link;
}

// Leaves out empty parts so that no separator stands alone: an empty name and "iPhone15,2" give
// just "iPhone15,2".
QString joinPresent(const QStringList& parts, const QString& separator)
{
    QStringList present;
    for (const QString& part : parts) {
        if (!part.isEmpty()) {
            present.append(part);
        }
    }
    return present.join(separator);
}

} // namespace

// The library is reset before the lock is taken, which keeps the rule that the lock is not held
// across a library call. With the flag cleared, the next subscribeIfNeeded() subscribes again.
void DeviceAccess::resetProbeState()
{
    library::reset();
    std::lock_guard<std::mutex> guard(g_lock);
    g_subscribed = false;
    g_lastUDIDs.clear();
    g_liveRef.reset();
}

namespace MobileDeviceProbe {

void subscribeIfNeeded()
{
    {
        // The inner block releases the lock before subscribe() is called. handleNotify() locks the
        // same non-recursive mutex, so a notification delivered from within that call would
        // otherwise deadlock. Testing and setting the flag under one lock also lets only one of
        // several threads subscribe.
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_subscribed) {
            return;
        }
        // Set first: a failed subscription is not tried again in this run.
        g_subscribed = true;
    }
    if (!library::available() || !library::hasSubscribe()) {
        return;
    }
    library::subscribe(&handleNotify);
}

// Returns a copy made under the lock, so the caller can keep using it while notifications change
// the original.
std::optional<QString> liveDevice()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_liveRef;
}

QStringList lastUDIDs()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_lastUDIDs;
}

// Reads one value and turns it into text. Numbers, booleans and strings are converted; other
// types, such as lists and maps, count as not present. Note that getValue() takes the domain
// before the key, the reverse of this function.
std::optional<QString> copyValue(library::Link* link, const QString& key, const QString& domain)
{
    if (!library::available() || !library::hasCopyValue()) {
        return std::nullopt;
    }
    const auto value = library::getValue(link, domain, key);
    if (!value) {
        return std::nullopt;
    }
    switch (value->typeId()) {
    case QMetaType::QString:
        return value->toString();
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(value->toLongLong());
    case QMetaType::Double:
        // Uses the fewest digits that still read back as the same number, so 3.81 stays "3.81"
        // without a tail of rounding digits.
        return QString::number(value->toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        // Callers compare with these texts: exam() takes "1" as yes for the passcode lock.
        return value->toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return std::nullopt;
    }
}

// Asks the connected phone first and turns to the command-line fallback when the library is
// unavailable, the connection fails or the phone yields no identifier, name or type.
std::optional<PanicIPhoneBridge::Device> readIdentity(const QString& udid)
{
    if (library::available() && library::hasConnect()) {
        if (const auto connected = connectAndStart(udid)) {
            std::optional<QString> name;
            std::optional<QString> type;
            std::optional<QString> marketing;
            QString identifier;
            {
                // This block ends the session and disconnects as soon as the four reads are done;
                // the results are declared outside it so that they outlive the link.
                ConnectedLink link(*connected);
                name = copyValue(link.get(), QStringLiteral("DeviceName"));
                type = copyValue(link.get(), QStringLiteral("ProductType"));
                marketing = copyValue(link.get(), QStringLiteral("MarketingName"));
                identifier = library::deviceIdentifier(link.get());
            }
            if (!marketing) {
                marketing = IPhoneModel::name(type.value_or(QString()));
            }
            if (!identifier.isEmpty() || name || type) {
                PanicIPhoneBridge::Device device;
                // The UDID must not end up empty, because listedDevices() drops such a device. The
                // name stands in for a missing identifier, and the fixed text below covers a name
                // that was read but is empty.
                device.udid = !identifier.isEmpty() ? identifier : name.value_or(QStringLiteral("iphone"));
                if (device.udid.isEmpty()) {
                    device.udid = QStringLiteral("iphone");
                }
                if (name && !name->isEmpty()) {
                    device.name = *name;
                } else if (marketing && !marketing->isEmpty()) {
                    device.name = *marketing;
                } else {
                    device.name = QStringLiteral("iPhone");
                }
                // Gives text such as "iPhone 14 Pro · iPhone15,2", or just the part that is known.
                device.model = joinPresent({marketing.value_or(QString()), type.value_or(QString())}, kDot);
                return device;
            }
        }
    }
    return ideviceInfoFallback();
}

// Sends one request to a service on the phone and returns its reply. It tries the secure start
// first, then the plain socket start, and leaves the request to the command-line tool when neither
// opens a channel.
std::optional<QVariantMap> plistService(library::Link* link, const QString& service, const QVariantMap& request)
{
    if (library::available()) {
        if (library::hasSecureStartService()) {
            library::Connection* connection = nullptr;
            if (library::secureStartService(link, service, connection) == 0 && connection) {
                if (!library::hasServiceConnection()) {
                    return std::nullopt;
                }
                // A channel carries either a connection or a socket; the other member is filled
                // with null or -1.
                return PlistLink::send(request, PlistLink::Channel{connection, -1});
            }
        }
        if (library::hasStartService()) {
            int socket = 0;
            // The socket starts at 0, so a call that reports success without setting it is not
            // taken for an open channel.
            if (library::startService(link, service, socket) == 0 && socket > 0) {
                return PlistLink::send(request, PlistLink::Channel{nullptr, socket});
            }
        }
    }
    return ideviceDiagnosticsCLI(request);
}

// Adds what the diagnostics relay reports to the record. It needs a link with a running session,
// and exam() calls it before inferPartFaults() so that the flags set here can be taken into
// account there.
void applyDiagnostics(library::Link* link, PanicIPhoneBridge::Exam& exam)
{
    const QString relay = QStringLiteral("com.apple.mobile.diagnostics_relay");
    for (const QString& name : {QStringLiteral("GasGauge"), QStringLiteral("NAND"), QStringLiteral("WiFi")}) {
        const auto reply = plistService(link, relay, QVariantMap{{QStringLiteral("Request"), name}});
        // Silence is not a fault: without a reply the part gets no flag. "damaged" is set only
        // when a reply came that shows neither success nor data.
        if (!reply) {
            continue;
        }
        const QVariant status = reply->value(QStringLiteral("Status"));
        // A reply counts as good when its status is the text "Success" or when it holds a
        // "Diagnostics" entry, whatever that entry contains.
        const bool ok = (status.typeId() == QMetaType::QString && status.toString() == QLatin1String("Success"))
            || reply->contains(QStringLiteral("Diagnostics"));
        if (name == QLatin1String("WiFi")) {
            exam.autoFlags.insert(QStringLiteral("wifi"), ok ? QStringLiteral("good") : QStringLiteral("damaged"));
        } else if (name == QLatin1String("NAND")) {
            exam.autoFlags.insert(QStringLiteral("nand"), ok ? QStringLiteral("good") : QStringLiteral("damaged"));
        } else {
            // The battery figures can lie at the top of the reply or inside either of two nested
            // entries, so each level is offered to the same record.
            BatteryIngest::apply(*reply, exam);
            if (reply->contains(QStringLiteral("Diagnostics"))) {
                BatteryIngest::apply(reply->value(QStringLiteral("Diagnostics")), exam);
            }
            if (reply->contains(QStringLiteral("Raw"))) {
                BatteryIngest::apply(reply->value(QStringLiteral("Raw")), exam);
            }
        }
    }

    const QVariantList keys{QStringLiteral("FrontFacingCamera"), QStringLiteral("RearFacingCamera"),
                            QStringLiteral("DeviceSupportsFaceID"), QStringLiteral("DeviceSupportsTouchID"),
                            QStringLiteral("HasBaseband"), QStringLiteral("WifiVendor")};
    const auto reply = plistService(
        link, relay, QVariantMap{{QStringLiteral("Request"), QStringLiteral("MobileGestalt")}, {QStringLiteral("MobileGestaltKeys"), keys}});
    if (!reply) {
        return;
    }
    // Starts with the whole reply and narrows it to the nested map where there is one, so answers
    // placed directly at the top level are still found.
    QVariantMap values = *reply;
    if (reply->value(QStringLiteral("Diagnostics")).typeId() == QMetaType::QVariantMap) {
        values = reply->value(QStringLiteral("Diagnostics")).toMap();
    } else if (reply->value(QStringLiteral("MobileGestalt")).typeId() == QMetaType::QVariantMap) {
        values = reply->value(QStringLiteral("MobileGestalt")).toMap();
    }
    // Phones nest the answers one level deeper ("Diagnostics" holding
    // "MobileGestalt"); read them where they are.
    if (values.value(QStringLiteral("MobileGestalt")).typeId() == QMetaType::QVariantMap) {
        values = values.value(QStringLiteral("MobileGestalt")).toMap();
    }
    // Captures the map by reference and is used only after the narrowing above has settled which
    // level to read. The answers set "good" or nothing; a missing or false answer never marks a
    // part as damaged.
    auto answer = [&values](const char* key) { return truthy(values.value(QLatin1String(key))); };
    if (answer("FrontFacingCamera")) {
        exam.autoFlags.insert(QStringLiteral("cam_front"), QStringLiteral("good"));
    }
    if (answer("RearFacingCamera")) {
        exam.autoFlags.insert(QStringLiteral("cam_rear"), QStringLiteral("good"));
    }
    if (answer("DeviceSupportsFaceID") || answer("DeviceSupportsTouchID")) {
        exam.autoFlags.insert(QStringLiteral("biometrics"), QStringLiteral("good"));
    }
    // A vendor name is weaker evidence than the relay's own WiFi reply, so it only fills a flag
    // that is still absent.
    if (answer("WifiVendor") && !exam.autoFlags.contains(QStringLiteral("wifi"))) {
        exam.autoFlags.insert(QStringLiteral("wifi"), QStringLiteral("good"));
    }
}

// Needs the finished record, because inferPartFaults() reads missing rows as faults. The two
// additions can only say "good": a phone that is not charging, or whose Bluetooth address was not
// read, gets no flag from them.
void applyAutoFlags(PanicIPhoneBridge::Exam& exam)
{
    exam.inferPartFaults();
    if (exam.charging.value_or(false)) {
        exam.autoFlags.insert(QStringLiteral("charge"), QStringLiteral("good"));
    }
    if (!exam.firstValue(QStringLiteral("Bluetooth")).value_or(QString()).isEmpty()) {
        exam.autoFlags.insert(QStringLiteral("bluetooth"), QStringLiteral("good"));
    }
}

// Reads the phone over one connection, fills gaps from the command-line tool once that connection
// is closed, then draws the conclusions. Without a phone, library or connection, the tool's
// examination is returned as it is.
std::optional<PanicIPhoneBridge::Exam> exam()
{
    subscribeIfNeeded();
    std::optional<QString> live = liveDevice();
    // A phone plugged in a moment ago can be listed by usbmuxd (the USB
    // monitor's poll starts this exam) before its arrival notice reaches the
    // subscription: examine the listed phone rather than report none.
    if (!live) {
        const auto listed = UsbmuxProbe::devices();
        if (!listed.isEmpty())
            live = listed.first().udid;
    }
    if (!live || !library::available() || !library::hasConnect()) {
        return PanicIPhoneBridge::ideviceInfoExam();
    }
    const auto connected = connectAndStart(*live);
    if (!connected) {
        return PanicIPhoneBridge::ideviceInfoExam();
    }
    PanicIPhoneBridge::Exam record;
    {
        ConnectedLink link(*connected);
        library::Link* device = link.get();
        auto value = [device](const char* key, const QString& domain = {}) {
            return MobileDeviceProbe::copyValue(device, QLatin1String(key), domain);
        };
        // The second key is read only when the first is absent; a first value that is present but
        // empty still counts as an answer.
        auto either = [&value](const char* first, const char* second) {
            auto v = value(first);
            return v ? v : value(second);
        };

        record.deviceName = value("DeviceName").value_or(QString());
        record.productType = value("ProductType").value_or(QString());
        record.model = IPhoneModel::name(record.productType).value_or(record.productType);
        const QString version = value("ProductVersion").value_or(QString());
        const QString build = value("BuildVersion").value_or(QString());
        record.ios = joinPresent(QStringList{version, build}, QStringLiteral(" "));
        record.imei = either("InternationalMobileEquipmentIdentity", "MobileEquipmentIdentifier").value_or(QString());
        record.serial = value("SerialNumber").value_or(QString());
        record.udid = value("UniqueDeviceID").value_or(library::deviceIdentifier(device));

        const QString batteryDomain = QStringLiteral("com.apple.mobile.battery");
        QVariantMap battery;
        for (const char* key : {"BatteryCurrentCapacity", "BatteryIsCharging", "IsCharging", "CycleCount",
                                "NominalChargeCapacity", "DesignCapacity", "FullChargeCapacity", "AppleRawMaxCapacity",
                                "AppleRawCurrentCapacity", "Voltage", "Temperature", "ExternalChargeCapable",
                                "FullyCharged", "GasGauge"}) {
            // The battery domain is asked first and the general one only when that gives nothing.
            // Keys absent from both stay out of the map, so they cannot be mistaken for a zero
            // reading.
            auto read = value(key, batteryDomain);
            if (!read || read->isEmpty()) {
                read = value(key);
            }
            if (read) {
                battery.insert(QLatin1String(key), *read);
            }
        }
        BatteryIngest::apply(battery, record);

        // Absent values are dropped by putValue(), so these calls need no checks of their own.
        // Rows stored here win over the tool's rows merged later, which only fill labels still
        // missing.
        record.putValue(QStringLiteral("WiFi"), value("WiFiAddress"));
        record.putValue(QStringLiteral("Bluetooth"), value("BluetoothAddress"));
        record.putValue(QStringLiteral("Activación"), value("ActivationState"));
        // The row is written only when the phone answered, so an unknown lock state is not shown
        // as "No".
        if (const auto locked = value("PasswordProtected")) {
            const QString lower = locked->toLower();
            record.putValue(QStringLiteral("Código de bloqueo"),
                            (lower == QLatin1String("1") || lower == QLatin1String("true")) ? QStringLiteral("Sí")
                                                                                             : QStringLiteral("No"));
        }
        record.putValue(QStringLiteral("Clase"), value("DeviceClass"));
        record.putValue(QStringLiteral("Hardware"), value("HardwareModel"));
        record.putValue(QStringLiteral("Región"), either("RegionInfo", "RegionCode"));
        record.putValue(QStringLiteral("CPU"), value("CPUArchitecture"));
        record.putValue(QStringLiteral("Baseband"), value("BasebandVersion"));
        record.putValue(QStringLiteral("Color"), either("DeviceEnclosureColor", "DeviceColor"));
        record.putValue(QStringLiteral("Nº modelo"), either("ModelNumber", "RegulatoryModelNumber"));
        record.putValue(QStringLiteral("MLB"), value("MLBSerialNumber"));
        record.putValue(QStringLiteral("Teléfono"), value("PhoneNumber"));
        // Tries the disk usage domain before the general one. The resulting "Disco" row is what
        // captureIdentity() later turns into the storage size.
        auto disk = value("TotalDiskCapacity", QStringLiteral("com.apple.disk_usage"));
        if (!disk) {
            disk = value("TotalDiskCapacity");
        }
        if (disk) {
            record.putValue(QStringLiteral("Disco"), diskText(*disk));
        }

        // Has to stay inside this block, since the relay requests need the link that closes at its
        // end.
        applyDiagnostics(device, record);
    }
    // The session is stopped and the phone disconnected here, before the
    // tools talk to it.

    if (!record.healthPercent || !record.cycles) {
        // The tool is run only when the health or the cycle count is still missing; a complete
        // reading skips it.
        if (const auto tool = PanicIPhoneBridge::ideviceInfoExam()) {
            // The tool's rows are put in a map so that they pass through the same battery reading
            // as the phone's own values.
            QVariantMap rows;
            for (const auto& pair : tool->values) {
                rows.insert(pair.first, pair.second);
            }
            BatteryIngest::apply(rows, record);
            // The tool's own figures are used only for what its rows did not supply, so values
            // already in the record are kept.
            if (!record.healthPercent) {
                record.healthPercent = tool->healthPercent;
            }
            if (!record.cycles) {
                record.cycles = tool->cycles;
            }
            if (!record.batteryPercent) {
                record.batteryPercent = tool->batteryPercent;
            }
            // Adds only labels the record does not have. As each row is appended before the next
            // check, a label repeated by the tool is also taken once.
            for (const auto& pair : tool->values) {
                if (!pair.second.trimmed().isEmpty() && !record.firstValue(pair.first)) {
                    record.values.append(pair);
                }
            }
        }
    }
    applyScreenshot(record);
    // Must follow the merge above: a Wi-Fi address supplied only by the tool would otherwise come
    // too late, and the part would be flagged as damaged.
    applyAutoFlags(record);
    BatteryIngest::finalize(record);
    // With neither a name nor a UDID the reading cannot be tied to a phone, so the tool's
    // examination replaces it.
    if (record.deviceName.isEmpty() && record.udid.isEmpty()) {
        return PanicIPhoneBridge::ideviceInfoExam();
    }
    return record;
}

// Connects step by step instead of using connectAndStart(), because the pairing check has to come
// between connecting and validating. An empty result means that no service could be opened, not
// that the phone has no logs.
std::optional<QList<PanicIPhoneBridge::CrashLog>> copyUsingLiveDevice()
{
    subscribeIfNeeded();
    const auto live = liveDevice();
    if (!live || !library::available() || !library::hasConnect()) {
        return std::nullopt;
    }
    library::Link* raw = nullptr;
    if (library::connect(*live, raw) != 0 || !raw) {
        return std::nullopt;
    }
    ConnectedLink link(raw);
    // The link already has its owner here, so this early return still disconnects the phone.
    if (library::hasIsPaired() && library::isPaired(raw) == 0) {
        return std::nullopt;
    }
    if (library::hasValidatePairing()) {
        library::validatePairing(raw);
    }
    if (library::hasStartSession()) {
        library::startSession(raw);
    }
    // The services are tried in this order and the first one that opens is used. Its result is
    // final, even when it holds no logs; later names serve only when a service does not start.
    for (const QString& service : {QStringLiteral("com.apple.crashreportcopymobile"), QStringLiteral("com.apple.crashreportmover"),
                                   QStringLiteral("com.apple.afc")}) {
        if (library::hasSecureStartService()) {
            library::Connection* connection = nullptr;
            if (library::secureStartService(raw, service, connection) == 0 && connection && library::hasServiceConnection()) {
                AFCSession session(
                    [connection](const QByteArray& bytes) { return library::serviceSend(connection, bytes.constData(), bytes.size()); },
                    [connection](qint64 size) {
                        // The buffer is left unfilled for speed and cut to the bytes received, so
                        // unset memory is never passed on. A count of zero or less becomes an
                        // empty array, which tells the session that nothing came.
                        QByteArray buffer(static_cast<qsizetype>(size), Qt::Uninitialized);
                        const qint64 n = library::serviceReceive(connection, buffer.data(), size);
                        return n > 0 ? buffer.left(static_cast<qsizetype>(n)) : QByteArray();
                    });
                // The copy is finished before the link's destructor runs, so the connection
                // captured by the two functions stays open throughout.
                return session.pull();
            }
        }
        if (library::hasStartService()) {
            int socket = 0;
            if (library::startService(raw, service, socket) == 0 && socket > 0) {
                AFCSession session(
                    [socket](const QByteArray& bytes) -> qint64 {
                        // MSG_NOSIGNAL makes writing to a socket the phone has closed return an
                        // error; without it, SIGPIPE would by default end the program.
                        return ::send(socket, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
                    },
                    [socket](qint64 size) {
                        QByteArray buffer(static_cast<qsizetype>(size), Qt::Uninitialized);
                        // recv() may deliver fewer bytes than asked for, so the result can be
                        // shorter than size.
                        const ssize_t n = ::recv(socket, buffer.data(), static_cast<size_t>(size), 0);
                        return n > 0 ? buffer.left(static_cast<qsizetype>(n)) : QByteArray();
                    });
                return session.pull();
            }
        }
    }
    return std::nullopt;
}

// The list of UDIDs only decides whether a phone is present at all: notifications are consulted
// first, then usbmuxd. The copy itself works on the device from liveDevice().
std::optional<QList<PanicIPhoneBridge::CrashLog>> copyCrashReports()
{
    subscribeIfNeeded();
    QStringList udids = lastUDIDs();
    if (udids.isEmpty()) {
        for (const auto& item : UsbmuxProbe::devices()) {
            udids.append(item.udid);
        }
    }
    if (udids.isEmpty()) {
        return std::nullopt;
    }
    return copyUsingLiveDevice();
}

} // namespace MobileDeviceProbe

// Merges three sources, the most detailed first: the identity read from the live phone, then the
// usbmuxd list, then the UDIDs remembered from notifications. Since the first entry for a UDID is
// kept, changing the order would let bare entries hide full ones.
QList<PanicIPhoneBridge::Device> PanicIPhoneBridge::listedDevices()
{
    QList<Device> devices;
    // Refuses devices without a UDID and those already listed, comparing by UDID alone.
    auto add = [&devices](const Device& device) {
        if (device.udid.isEmpty()) {
            return;
        }
        for (const Device& known : std::as_const(devices)) {
            if (known.udid == device.udid) {
                return;
            }
        }
        devices.append(device);
    };
    MobileDeviceProbe::subscribeIfNeeded();
    if (const auto live = MobileDeviceProbe::liveDevice()) {
        if (const auto identity = MobileDeviceProbe::readIdentity(*live)) {
            add(*identity);
        }
    }
    for (const auto& item : UsbmuxProbe::devices()) {
        add({item.udid, item.name, item.model});
    }
    MobileDeviceProbe::subscribeIfNeeded();
    for (const QString& udid : MobileDeviceProbe::lastUDIDs()) {
        // A notification brings only the UDID, so a phone known in no other way gets a general
        // name and no model.
        add({udid, QStringLiteral("iPhone"), QString()});
    }
    return devices;
}
