// An input method context for tests: it records every update the focused
// control tells it of, with what the control then answers, as a real input
// method asks. The records are a list on the application object
// ("kelmora_im_updates"), so the test needs no private header.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QRectF>
#include <QVariant>
#include <QtGui/qpa/qplatforminputcontext.h>
#include <QtGui/qpa/qplatforminputcontextplugin_p.h>

namespace {

class Probe_Input_Context : public QPlatformInputContext {
public:
    bool isValid() const override { return true; }

    void update(Qt::InputMethodQueries queries) override
    {
        QVariantMap r;
        r[QStringLiteral("queries")] = int(queries);
        if (QObject* focus = QGuiApplication::focusObject()) {
            QInputMethodQueryEvent q(Qt::ImCursorRectangle | Qt::ImAnchorRectangle | Qt::ImSurroundingText
                                     | Qt::ImCursorPosition | Qt::ImAnchorPosition | Qt::ImEnabled);
            QCoreApplication::sendEvent(focus, &q);
            r[QStringLiteral("rect")] = q.value(Qt::ImCursorRectangle).toRectF();
            r[QStringLiteral("anchor_rect")] = q.value(Qt::ImAnchorRectangle).toRectF();
            r[QStringLiteral("surrounding")] = q.value(Qt::ImSurroundingText).toString();
            r[QStringLiteral("cursor")] = q.value(Qt::ImCursorPosition).toInt();
            r[QStringLiteral("anchor")] = q.value(Qt::ImAnchorPosition).toInt();
            r[QStringLiteral("focus")] = focus->objectName();
        }
        QVariantList all = qApp->property("kelmora_im_updates").toList();
        all.push_back(r);
        qApp->setProperty("kelmora_im_updates", all);
    }
};

class Probe_Plugin : public QPlatformInputContextPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformInputContextFactoryInterface_iid FILE "probe.json")
public:
    QPlatformInputContext* create(const QString& key, const QStringList&) override
    {
        return key == QLatin1String("kelmora-probe") ? new Probe_Input_Context : nullptr;
    }
};

} // namespace

#include "Probe_Input_Context.moc"
