#pragma once
// The component's translation catalogues. Inside 1C no Qt application object exists and
// Qt then refuses to install translators, so the component never relies on an installed
// one: every text it shows to users is looked up here, in its own catalogue.

#include <QLocale>
#include <QString>

namespace MComponentTranslator {

// The locale whose catalogue serves a locale name from the host: "ru_RU" and "ru" both
// give Russian. An empty or unknown name gives the system's locale.
QLocale catalogueLocale(const QString& aLocaleName);

// Loads the catalogues for aLocale's name (":/lang/lang_K7Sensor1CDriverNative_ru_RU"
// for Russian), replacing those loaded before; a locale without a catalogue leaves the
// texts in English. Installs them into the application as well when one exists.
void load(const QLocale& aLocale);

// Takes the catalogues out of the application again (nothing without one).
void remove();

// Whether the catalogues have been taken into use by an Init yet; shared by every
// component object of the process.
bool firstInit();
void setFirstInitDone();

// aSourceText (UTF-8, context "K7Sensor1CDriverNative") in the loaded catalogue's
// language; the source text itself when the catalogue has no entry for it.
QString text(const char* aSourceText);

// The name of the locale whose component catalogue is loaded now; empty when none is.
QString loadedLocaleName();

} // namespace MComponentTranslator
