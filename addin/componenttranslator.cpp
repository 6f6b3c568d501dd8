#include "componenttranslator.h"

#include "componentnames.h"

#include <QCoreApplication>
#include <QTranslator>

static void initTranslationResources()
{
    // The catalogues live in a static library; naming its resource keeps them linked in.
    Q_INIT_RESOURCE(k7translations);
}

namespace MComponentTranslator {

namespace {

struct Translators
{
    // Qt's own texts: this library carries no such catalogue, so it never loads.
    QTranslator qtTranslator;
    QTranslator componentTranslator;
    QString componentLocale;
    bool firstInit = true;
};

Translators& translators()
{
    static Translators instance;
    return instance;
}

} // namespace

QLocale catalogueLocale(const QString& aLocaleName)
{
    const QString name = aLocaleName.trimmed();
    if (name.isEmpty())
        return QLocale();
    const QLocale locale(name);
    const bool asksForC = name == QLatin1String("C") || name == QLatin1String("POSIX");
    if (locale.language() == QLocale::C && !asksForC)
        return QLocale();
    return locale;
}

void load(const QLocale& aLocale)
{
    initTranslationResources();
    // An installed translator is taken out before it is reloaded, so that it is never
    // installed twice.
    remove();
    Translators& t = translators();
    const QString name = aLocale.name();
    if (t.qtTranslator.load(QLatin1String(":/lang/qt_") + name) && QCoreApplication::instance())
        QCoreApplication::installTranslator(&t.qtTranslator);
    t.componentLocale.clear();
    if (t.componentTranslator.load(QLatin1String(":/lang/lang_K7Sensor1CDriverNative_") + name)) {
        t.componentLocale = name;
        if (QCoreApplication::instance())
            QCoreApplication::installTranslator(&t.componentTranslator);
    }
}

void remove()
{
    if (!QCoreApplication::instance())
        return;
    Translators& t = translators();
    QCoreApplication::removeTranslator(&t.qtTranslator);
    QCoreApplication::removeTranslator(&t.componentTranslator);
}

bool firstInit()
{
    return translators().firstInit;
}

void setFirstInitDone()
{
    translators().firstInit = false;
}

QString text(const char* aSourceText)
{
    const QString translated = translators().componentTranslator.translate(MComponentNames::translationContext, aSourceText);
    return translated.isEmpty() ? QString::fromUtf8(aSourceText) : translated;
}

QString loadedLocaleName()
{
    return translators().componentLocale;
}

} // namespace MComponentTranslator
