#include "core/DistributedNotificationCenter.h"

#include "core/Logging.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>

#include <optional>

namespace {

const QString busPath = QStringLiteral("/com/fenwhist/Tarn");
const QString busInterface = QStringLiteral("com.fenwhist.Tarn.Notifications");
const QString busSignal = QStringLiteral("Notification");
// A string, then a dictionary from strings to variants. The two arguments set in
// postNotificationName marshal to this; if they change and this does not, handleBusSignal drops
// the posts.
const QString signalSignature = QStringLiteral("sa{sv}");

// Long enough for a busy bus, short enough not to hang a quitting application.
constexpr int flushTimeoutMilliseconds = 2000;

// Declared ahead because the two overloads call each other: containers hold variants, and variants
// hold containers.
std::optional<QVariant> plainValue(const QVariant& value);

// Anything but texts, numbers, truth values, bytes, lists and string-keyed
// dictionaries (structures, object paths, file descriptors) makes the whole
// signal malformed.
std::optional<QVariant> plainValue(const QDBusArgument& argument)
{
    switch (argument.currentType()) {
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType:
        return plainValue(argument.asVariant());
    case QDBusArgument::ArrayType: {
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd()) {
            // Each asVariant() also moves the read position on, so it is called once per element.
            // A nested container comes back as another QDBusArgument and recurses.
            const std::optional<QVariant> element = plainValue(argument.asVariant());
            if (!element)
                return std::nullopt;
            list.append(*element);
        }
        argument.endArray();
        return list;
    }
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            const QVariant key = argument.asVariant();
            const std::optional<QVariant> element = plainValue(argument.asVariant());
            argument.endMapEntry();
            // Checked after the entry is closed. A dictionary with integer keys fails here even
            // when its values are plain.
            if (key.metaType().id() != QMetaType::QString || !element)
                return std::nullopt;
            map.insert(key.toString(), *element);
        }
        argument.endMap();
        return map;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QVariant> plainValue(const QVariant& value)
{
    // Values in an sv dictionary arrive wrapped: the number 5 is a QDBusVariant holding an int,
    // and is unwrapped to the int itself.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return plainValue(value.value<QDBusVariant>().variant());
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return plainValue(value.value<QDBusArgument>());
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
        return value;
    default:
        return std::nullopt;
    }
}

} // namespace

DistributedNotificationCenter::DistributedNotificationCenter(const QDBusConnection& connection, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
{
    // The empty service name accepts the signal from any sender. Taking the whole QDBusMessage
    // lets the slot see signals of any signature and check them itself.
    m_listening
        = m_connection.connect(QString(), busPath, busInterface, busSignal, this, SLOT(handleBusSignal(QDBusMessage)));
    // Posting does not depend on this flag, so an object that cannot listen may still send.
    if (!m_listening)
        tarnLog("Cannot receive notifications from the session bus: %s",
                qUtf8Printable(m_connection.lastError().message()));
}

DistributedNotificationCenter::~DistributedNotificationCenter()
{
    // The arguments must equal those given to connect(), or the subscription is not found.
    if (m_listening)
        m_connection.disconnect(QString(), busPath, busInterface, busSignal, this, SLOT(handleBusSignal(QDBusMessage)));
}

bool DistributedNotificationCenter::postNotificationName(const QString& name, const QVariantMap& userInfo,
                                                         bool deliverImmediately)
{
    Q_UNUSED(deliverImmediately)
    if (name.isEmpty())
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(busPath, busInterface, busSignal);
    signal.setArguments({name, QVariant(userInfo)});
    QString failure;
    if (!m_connection.send(signal)) {
        failure = m_connection.lastError().message();
    } else {
        // send() only queues; a round trip to the bus behind the signal makes
        // sure it has left, so that "the agent is quitting" is not lost when the
        // agent quits right after posting it.
        const QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
        // Blocks the calling thread for up to the timeout. The bus handles one connection's
        // messages in order, so a reply shows it has already taken the signal. After a timeout the
        // answer is false although the signal may still arrive.
        const QDBusMessage answer = m_connection.call(ask, QDBus::Block, flushTimeoutMilliseconds);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return true;
        failure = answer.errorMessage();
    }
    tarnLog("Could not post the notification %s: %s", qUtf8Printable(name), qUtf8Printable(failure));
    return false;
}

NotificationCenter::Token DistributedNotificationCenter::addObserver(QObject* receiver, const QString& name,
                                                                     Callback callback)
{
    // The token comes from the inner centre, so it is valid only for removeObserver on this same
    // object.
    return m_observers.addObserver(receiver, name, nullptr,
                                   [callback = std::move(callback)](const Notification& notification) {
                                       callback(notification.name, notification.userInfo);
                                   });
}

void DistributedNotificationCenter::removeObserver(NotificationCenter::Token token)
{
    m_observers.removeObserver(token);
}

void DistributedNotificationCenter::removeObserver(const QObject* receiver)
{
    m_observers.removeObserver(receiver);
}

void DistributedNotificationCenter::handleBusSignal(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (message.signature() != signalSignature || arguments.size() != 2)
        return;
    const QString name = arguments[0].toString();
    const std::optional<QVariant> userInfo = plainValue(arguments[1]);
    // One unsupported value rejects everything: a count of 3 beside an object path delivers
    // neither. An empty dictionary is valid and is still posted.
    if (name.isEmpty() || !userInfo || userInfo->metaType().id() != QMetaType::QVariantMap)
        return;
    m_observers.postNotification(name, nullptr, userInfo->toMap());
}
