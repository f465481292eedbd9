#include "app/desktop.h"

#include "app/screen_centring.h"

#include "files/file_names.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {

// "Archivos WAV|*.wav" as Qt writes a filter: "Archivos WAV (*.wav)"; several description and
// pattern pairs become Qt's list of filters.
QString qtFilter(const QString& descriptionAndPattern)
{
    const QStringList parts = descriptionAndPattern.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
    return filters.join(QStringLiteral(";;"));
}

} // namespace

void Desktop::showMessage(const QString& text)
{
    // Centred on the screen rather than on the window; Qt's own centring of a box without a
    // parent misses by the height of its frame, and by the change of size as it shows.
    QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, text);
    ScreenCentring::centreWhenShown(&box);
    box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
    box.exec();
}

bool Desktop::confirm(const QString& text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmación"), text);
    ScreenCentring::centreWhenShown(&box);
    QPushButton* yes = box.addButton(QStringLiteral("&Sí"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void Desktop::showError(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::NoButton, owner);
    box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
    box.exec();
}

std::optional<QString> Desktop::chooseFile(QWidget* owner, const QString& filter, const QString& defaultExtension)
{
    // A new dialog for every question: a dialog used before keeps the last name in its name
    // field (clearing the selection does not empty it), and Enter would take that name again.
    // Only the folder carries over.
    QFileDialog chooser(owner);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setNameFilter(qtFilter(filter));
    if (!lastFolder_.isEmpty())
        chooser.setDirectory(lastFolder_);
    const int answer = chooser.exec();
    lastFolder_ = chooser.directory().absolutePath();
    // Enter in the name's open completion list accepts the dialog but leaves the list up as the
    // active pop-up, which would swallow the window's next click or key.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    if (answer != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = chooser.selectedFiles().constFirst();
    // QFileDialog's own default suffix would also turn a typed folder name into "folder.WAV", so
    // the extension is added here, only to a name that has none and names nothing yet; in the
    // letter case the file system's names have ("tono" is "tono.wav" on Linux).
    if (nuxa::extensionOf(chosen.toStdString()).empty() && !QFileInfo::exists(chosen))
        return chosen + QLatin1Char('.') + QString::fromStdString(nuxa::extensionToAdd(defaultExtension.toStdString()));
    return chosen;
}
