// What the optional command-line tools contribute: a whole examination, a
// phone's identity, diagnostics answers, the screenshot and the crash logs.
#include "device/BatteryIngest_p.h"
#include "device/DeviceText_p.h"
#include "device/DeviceTools_p.h"
#include "device/IPhoneModel.h"
#include "device/MobileDeviceProbe_p.h"
#include "device/PanicIPhoneBridge.h"
#include "device/Plist_p.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>

using namespace orbel::device;

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

// All or nothing: one malformed byte makes the result empty, and `ok` tells that apart from input
// that was empty to begin with.
QString decodeUtf8(const QByteArray& bytes, bool* ok = nullptr)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The variable must be a QString, not auto: the decoder converts only when its result is
    // turned into a string, and hasError() is meaningful only after that.
    QString text = decoder(bytes);
    if (ok) {
        *ok = !decoder.hasError();
    }
    return decoder.hasError() ? QString() : text;
}

// "Key: value" lines of ideviceinfo; a later key replaces an earlier one.
QVariantMap dump(const QString& tool, const QString& domain = {})
{
    QStringList arguments;
    if (!domain.isEmpty()) {
        arguments << QStringLiteral("-q") << domain;
    }
    // A failed run gives the same empty map as a run without usable lines, so callers test for
    // emptiness.
    const auto result = tools::run(tool, arguments);
    if (!result) {
        return {};
    }
    QVariantMap map;
    for (const QString& line : splitLines(decodeUtf8(result->output))) {
        // Only the first colon from the second character on splits the line, so "WiFiAddress:
        // a0:b1:c2" keeps the value "a0:b1:c2". The check below also catches -1, for a line
        // without a colon.
        const qsizetype colon = line.indexOf(QLatin1Char(':'), 1);
        if (colon < 1) {
            continue;
        }
        const QString key = trimBlanks(line.left(colon));
        const QString value = trimBlanks(line.mid(colon + 1));
        // Blank values are dropped, so a key without content looks absent to text(), and either()
        // moves on to its second key.
        if (key.isEmpty() || value.isEmpty()) {
            continue;
        }
        map.insert(key, value);
    }
    return map;
}

std::optional<QString> text(const QVariantMap& map, const QString& key)
{
    const auto it = map.constFind(key);
    if (it == map.cend()) {
        return std::nullopt;
    }
    return it->toString();
}

std::optional<QString> either(const QVariantMap& map, const QString& first, const QString& second)
{
    if (auto value = text(map, first)) {
        return value;
    }
    return text(map, second);
}

// Skips empty parts, so no stray separator appears: "17.5" and "21F79" give "17.5 21F79", while an
// empty first part gives "21F79" alone.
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

// Builds an exam from separate ideviceinfo runs: the general listing, the battery domain and the
// disk domain. Only the general listing is required; without it there is no exam.
std::optional<PanicIPhoneBridge::Exam> PanicIPhoneBridge::ideviceInfoExam()
{
    const auto tool = tools::find(QStringLiteral("ideviceinfo"));
    if (!tool) {
        return std::nullopt;
    }
    // A tool that gives nothing (or hangs) for the phone itself is not asked
    // again for its battery or disk.
    const QVariantMap base = dump(*tool);
    if (base.isEmpty()) {
        return std::nullopt;
    }
    const QVariantMap battery = dump(*tool, QStringLiteral("com.apple.mobile.battery"));
    Exam exam;
    exam.deviceName = text(base, QStringLiteral("DeviceName")).value_or(QString());
    exam.productType = text(base, QStringLiteral("ProductType")).value_or(QString());
    // A product type that the model table does not know is shown as it stands.
    exam.model = IPhoneModel::name(exam.productType).value_or(exam.productType);
    exam.ios = joinPresent({text(base, QStringLiteral("ProductVersion")).value_or(QString()),
                            text(base, QStringLiteral("BuildVersion")).value_or(QString())},
                           QStringLiteral(" "));
    exam.imei = either(base, QStringLiteral("InternationalMobileEquipmentIdentity"), QStringLiteral("MobileEquipmentIdentifier"))
                    .value_or(QString());
    exam.serial = text(base, QStringLiteral("SerialNumber")).value_or(QString());
    exam.udid = text(base, QStringLiteral("UniqueDeviceID")).value_or(QString());

    BatteryIngest::apply(battery, exam);
    BatteryIngest::apply(base, exam);

    exam.putValue(QStringLiteral("WiFi"), text(base, QStringLiteral("WiFiAddress")));
    exam.putValue(QStringLiteral("Bluetooth"), text(base, QStringLiteral("BluetoothAddress")));
    exam.putValue(QStringLiteral("Activación"), text(base, QStringLiteral("ActivationState")));
    exam.putValue(QStringLiteral("Hardware"), text(base, QStringLiteral("HardwareModel")));
    exam.putValue(QStringLiteral("Clase"), text(base, QStringLiteral("DeviceClass")));
    exam.putValue(QStringLiteral("Región"), either(base, QStringLiteral("RegionInfo"), QStringLiteral("RegionCode")));
    exam.putValue(QStringLiteral("CPU"), text(base, QStringLiteral("CPUArchitecture")));
    exam.putValue(QStringLiteral("Baseband"), text(base, QStringLiteral("BasebandVersion")));
    exam.putValue(QStringLiteral("Color"), either(base, QStringLiteral("DeviceEnclosureColor"), QStringLiteral("DeviceColor")));
    exam.putValue(QStringLiteral("Nº modelo"), either(base, QStringLiteral("ModelNumber"), QStringLiteral("RegulatoryModelNumber")));
    const QVariantMap disk = dump(*tool, QStringLiteral("com.apple.disk_usage"));
    // The disk domain comes first and the general listing is the substitute. When neither has the
    // key, no disk value is set.
    auto capacity = text(disk, QStringLiteral("TotalDiskCapacity"));
    if (!capacity) {
        capacity = text(base, QStringLiteral("TotalDiskCapacity"));
    }
    if (capacity) {
        exam.putValue(QStringLiteral("Disco"), diskText(*capacity));
    }

    // These two steps work on the exam as a whole, so they come after the battery maps and the
    // other values have gone in.
    BatteryIngest::finalize(exam);
    exam.inferPartFaults();
    return exam;
}

// Lets the tool copy the phone's reports into a temporary folder, then reads back those that look
// like panic logs. A missing tool, an unusable folder or a failed run all give an empty list.
QList<PanicIPhoneBridge::CrashLog> PanicIPhoneBridge::ideviceCrashReport()
{
    const auto tool = tools::find(QStringLiteral("idevicecrashreport"));
    if (!tool) {
        return {};
    }
    // A private 0700 folder, removed with everything in it after reading.
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("orbel-iphone-XXXXXX")));
    if (!folder.isValid()) {
        return {};
    }
    // With --keep the reports are copied and stay on the phone; without it the tool moves them
    // off.
    if (!tools::run(*tool, {QStringLiteral("-e"), QStringLiteral("--keep"), folder.path()})) {
        return {};
    }
    QStringList paths;
    // Subfolders and hidden files are included, while symbolic links are skipped, so a link is not
    // followed to a file elsewhere.
    QDirIterator it(folder.path(), QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        paths.append(it.next());
    }
    // The iterator promises no order, so sorting by path makes the result repeatable.
    std::sort(paths.begin(), paths.end());
    QList<CrashLog> logs;
    for (const QString& path : paths) {
        const QString name = safeBaseName(QFileInfo(path).fileName());
        const QString lower = name.toLower();
        // The test ignores case: "Panic-Full.txt" and "Safari.IPS" pass, "sync.log" does not. The
        // .ips ending alone is enough, so reports other than panics can be in the result.
        if (name.isEmpty() || !(lower.contains(QLatin1String("panic")) || lower.endsWith(QLatin1String(".ips")))) {
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        bool ok = false;
        // At most kOutputCap bytes of each file are read, which bounds the memory one report can
        // take.
        const QString content = decodeUtf8(file.read(tools::kOutputCap), &ok);
        // Text of 40 characters or fewer is dropped, as is a file that is not valid UTF-8. One
        // unusable file does not stop the others.
        if (ok && content.size() > 40) {
            logs.append({name, content});
        }
    }
    return logs;
}

// Identifies the phone from three keys, each fetched by its own run of the tool. Any one of them
// is enough for a device, and the fields without an answer are left empty or get a substitute.
std::optional<PanicIPhoneBridge::Device> MobileDeviceProbe::ideviceInfoFallback()
{
    const auto tool = tools::find(QStringLiteral("ideviceinfo"));
    if (!tool) {
        return std::nullopt;
    }
    // With -k the tool prints just the value, so trimming the line end is all the parsing needed.
    // Blank output counts as no answer.
    auto key = [&](const QString& name) -> std::optional<QString> {
        const auto result = tools::run(*tool, {QStringLiteral("-k"), name});
        if (!result) {
            return std::nullopt;
        }
        const QString value = decodeUtf8(result->output).trimmed();
        return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    };
    const auto name = key(QStringLiteral("DeviceName"));
    const auto type = key(QStringLiteral("ProductType"));
    const auto udid = key(QStringLiteral("UniqueDeviceID"));
    if (!name && !type && !udid) {
        return std::nullopt;
    }
    const QString product = type.value_or(QString());
    const QString marketing = IPhoneModel::name(product).value_or(QString());
    PanicIPhoneBridge::Device device;
    device.udid = udid.value_or(QString());
    // The phone's own name is preferred, then the marketing name, then the plain word "iPhone", so
    // the name is not left empty for want of an answer.
    device.name = name ? *name : (!marketing.isEmpty() ? marketing : QStringLiteral("iPhone"));
    // A known type such as "iPhone14,7" shows the marketing name, the dot and the type; an unknown
    // one shows the type alone.
    device.model = joinPresent({marketing, product}, kDot);
    return device;
}

// Answers a diagnostics request through the command-line tool. Only the "Request" string is passed
// on; other entries of the request are ignored. The reply is a dictionary that contains a "Status"
// entry, whichever way the output was understood.
std::optional<QVariantMap> MobileDeviceProbe::ideviceDiagnosticsCLI(const QVariantMap& request)
{
    const QVariant name = request.value(QStringLiteral("Request"));
    if (name.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    const auto tool = tools::find(QStringLiteral("idevicediagnostics"));
    if (!tool) {
        return std::nullopt;
    }
    const auto result = tools::run(*tool, {QStringLiteral("diagnostics"), name.toString()});
    if (!result) {
        return std::nullopt;
    }
    const QString output = decodeUtf8(result->output);
    const QString lower = output.toLower();
    const bool hasXml = output.contains(QLatin1String("<?xml"));
    // Output that mentions an error is refused unless it also says success or carries XML, since a
    // real reply may contain the word. "ERROR: no device" fails here. Empty output passes and ends
    // at the last return.
    if (!(!lower.contains(QLatin1String("error")) || lower.contains(QLatin1String("success")) || hasXml)) {
        return std::nullopt;
    }
    auto asReply = [](const std::optional<QVariant>& root) -> std::optional<QVariantMap> {
        if (!root || root->typeId() != QMetaType::QVariantMap) {
            return std::nullopt;
        }
        QVariantMap reply = root->toMap();
        // A status given by the phone is kept; success is filled in only when the dictionary has
        // none.
        if (!reply.contains(QStringLiteral("Status"))) {
            reply.insert(QStringLiteral("Status"), QStringLiteral("Success"));
        }
        return reply;
    };
    if (auto reply = asReply(plist::parse(output.toUtf8()))) {
        return reply;
    }
    // The second attempt starts at the XML declaration, for output with other lines printed before
    // it.
    if (hasXml) {
        if (auto reply = asReply(plist::parse(output.mid(output.indexOf(QLatin1String("<?xml"))).toUtf8()))) {
            return reply;
        }
    }
    if (!output.isEmpty()) {
        // Text that is no dictionary still counts as success and is handed over whole under "Raw",
        // so callers that need particular keys must check for them.
        return QVariantMap{{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("Raw"), output}};
    }
    return std::nullopt;
}

// Has the tool write a screenshot into a temporary folder and loads it into the exam. The exam is
// changed only by the last two statements, so a failure at any earlier step leaves it as it was.
void MobileDeviceProbe::applyScreenshot(PanicIPhoneBridge::Exam& exam)
{
    const auto tool = tools::find(QStringLiteral("idevicescreenshot"));
    if (!tool) {
        return;
    }
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("orbel-scr-XXXXXX")));
    if (!folder.isValid()) {
        return;
    }
    const QString path = folder.filePath(QStringLiteral("orbel-scr-")
                                         + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                         + QStringLiteral(".tiff"));
    if (!tools::run(*tool, {path})) {
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    // An image gets four times the byte limit used for a crash report. The bytes have to be in
    // memory before the function returns, because the folder and the file go with it.
    const QByteArray bytes = file.read(tools::kOutputCap * 4);
    // A file of 200 bytes or fewer is taken as no picture.
    if (bytes.size() <= 200) {
        return;
    }
    exam.screenshot = bytes;
    exam.autoFlags.insert(QStringLiteral("display"), QStringLiteral("good"));
}

// Reduces a property-list value of whatever type to yes or no. Missing and null values are no.
bool MobileDeviceProbe::truthy(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return false;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong() != 0;
    case QMetaType::Double:
        // The fraction is cut off before the test, so 0.5 counts as false and 1.2 as true.
        return static_cast<qint64>(value.toDouble()) != 0;
    case QMetaType::QString: {
        const QString lower = value.toString().toLower();
        // Only these three words count, in any letter case. Other text is false, including "2" and
        // "yes" with a space around it.
        return lower == QLatin1String("1") || lower == QLatin1String("true") || lower == QLatin1String("yes");
    }
    default:
        // Any other type counts as true by being present, even an empty list or dictionary.
        return true;
    }
}
