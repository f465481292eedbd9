// The window's options as the settings file holds them: read at the start, written at the close.
#include "app/main_window.h"

#include "app/settings_file.h"
#include "app/window_text.h"

#include "options/value_tables.h"
#include "settings/settings_text.h"

#include <QFileInfo>

#include <exception>
#include <string>

namespace {

// A message and, on its own line under it, the reason the system gave, when there is one.
QString withReason(const QString& message, const QString& reason)
{
    return reason.isEmpty() ? message : message + QLatin1Char('\n') + reason;
}

} // namespace

template <std::size_t N>
void TForm1::placeBar(QLabel* label, TrackBar* bar, const std::array<std::int32_t, N>& table, const QString& valueText)
{
    label->setText(valueText);
    bar->announceValue();
    // A bar that moves rewrites the label from its table; one that stays keeps the text as given.
    if (const std::optional<std::int32_t> value = nuxa::StrToInt(toStd(label->text()))) {
        if (const std::optional<int> position = nuxa::positionOf(table, *value))
            bar->setValue(*position);
    }
}

void TForm1::applyDefaults()
{
    const nuxa::OptionSet defaults = nuxa::defaultOptions();
    placeBar(Bitrate, TrackBar1, nuxa::TablaBitrates, toQString(defaults.bitrate));
    placeBar(Frecuencia, TrackBar2, nuxa::TablaFrecuencias, toQString(defaults.frequency));
    Formato->setCurrentIndex(Formato->findText(toQString(defaults.channelMode)));
    VBR->setCurrentIndex(VBR->findText(toQString(defaults.vbrQuality)));
    Desenf->setCurrentIndex(Desenf->findText(toQString(defaults.deemphasisMode)));
}

void TForm1::applyOptions(const nuxa::OptionSet& o)
{
    // In the file's order, one control after the other: each check box or bar that changes runs
    // its handler, and nothing enforces the rules between the boxes beyond what those handlers do.
    const auto select = [](QComboBox* list, const std::string& item) {
        list->setCurrentIndex(list->findText(toQString(item), Qt::MatchFixedString));
    };
    placeBar(Bitrate, TrackBar1, nuxa::TablaBitrates, toQString(o.bitrate));
    placeBar(Frecuencia, TrackBar2, nuxa::TablaFrecuencias, toQString(o.frequency));
    select(Formato, o.channelMode);
    UtVBR->setChecked(o.useVbr);
    select(VBR, o.vbrQuality);
    Psico->setChecked(o.psychoacoustic);
    Filtro->setChecked(o.lowPass);
    Verificar->setChecked(o.verify);
    Wave->setChecked(o.riffWave);
    CambiarExtension->setChecked(o.changeExtension);
    Desenfatizar->setChecked(o.deemphasis);
    select(Desenf, o.deemphasisMode);
}

void TForm1::loadSettings()
{
    const QString path = nuxa::settingsFileToRead(programFolder_);
    if (path.isEmpty()) {
        applyDefaults();
        return;
    }
    const QString full = QFileInfo(path).absoluteFilePath();
    const QString why = loadSettingsFrom(path);
    if (why.isEmpty()) {
        // Only a file that loaded is known to be this program's own, and so is written back; one
        // that failed may be anything of that name, and is left as it is.
        settingsLoaded_ = full;
        return;
    }
    settingsFailed_ = full;
    applyDefaults();
    desktop_->showMessage(withReason(QStringLiteral("No se pueden cargar las opciones"), nuxa::SettingsProblem{full, why}.line()));
}

QString TForm1::loadSettingsFrom(const QString& path)
{
    const nuxa::SettingsRead read = nuxa::readSettingsBytes(path);
    if (!read.bytes)
        return read.problem.reason;
    const QByteArray& bytes = *read.bytes;
    const nuxa::SettingsLoad load =
        nuxa::loadOptions(nuxa::SettingsText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    if (!load.options)
        return toQString(nuxa::describeFault(load.fault));
    try {
        applyOptions(*load.options);
    } catch (const std::exception&) {
        return QStringLiteral("sus opciones no se pudieron poner en la ventana");
    }
    return {};
}

nuxa::OptionSet TForm1::currentOptions() const
{
    nuxa::OptionSet o;
    o.bitrate = toStd(Bitrate->text());
    o.frequency = toStd(Frecuencia->text());
    o.channelMode = toStd(Formato->currentText());
    o.useVbr = UtVBR->isChecked();
    o.vbrQuality = toStd(VBR->currentText());
    o.psychoacoustic = Psico->isChecked();
    o.lowPass = Filtro->isChecked();
    o.verify = Verificar->isChecked();
    o.riffWave = Wave->isChecked();
    o.changeExtension = CambiarExtension->isChecked();
    o.deemphasis = Desenfatizar->isChecked();
    o.deemphasisMode = toStd(Desenf->currentText());
    return o;
}

void TForm1::saveSettings()
{
    const std::string contents = nuxa::formatSettings(currentOptions());
    const QByteArray bytes(contents.data(), static_cast<qsizetype>(contents.size()));
    if (const std::optional<nuxa::SettingsProblem> problem =
            nuxa::saveSettingsBytes(nuxa::settingsTargets(programFolder_, settingsLoaded_, settingsFailed_), bytes))
        desktop_->showMessage(withReason(QStringLiteral("No se pueden guardar las opciones"), problem->line()));
}
