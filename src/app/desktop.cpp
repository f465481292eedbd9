#include "app/desktop.h"

#include "app/screen_centring.h"

#include "files/file_names.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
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

bool Desktop::ask(QFileDialog& chooser, const QString& filter, FolderMemory::Chooser which)
{
    chooser.setNameFilter(qtFilter(filter));
    if (const QString folder = folders_.folderFor(which); !folder.isEmpty())
        chooser.setDirectory(folder);
    const int answer = chooser.exec();
    folders_.remember(which, chooser.directory().absolutePath());
    // Enter in the name's open completion list accepts the dialog but leaves the list up as the
    // active pop-up, which would swallow the window's next click or key.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    return answer == QDialog::Accepted;
}

namespace {

// QFileDialog's own default suffix would also turn a typed folder name into "folder.WAV", so the
// extension is added here, only to a name that has none and names nothing yet; in the letter case
// the file system's names have ("tono" is "tono.wav" on Linux).
QString withDefaultExtension(const QString& chosen, const QString& defaultExtension)
{
    if (nuxa::extensionOf(chosen.toStdString()).empty() && !QFileInfo::exists(chosen))
        return chosen + QLatin1Char('.') + QString::fromStdString(nuxa::extensionToAdd(defaultExtension.toStdString()));
    return chosen;
}

} // namespace

std::optional<QString> Desktop::chooseFile(QWidget* owner, const QString& filter, const QString& defaultExtension)
{
    // A new dialog for every question: a dialog used before keeps the last name in its name
    // field (clearing the selection does not empty it), and Enter would take that name again.
    // Only the folder carries over.
    // Named for what it chooses; it keeps the open mode, which asks nothing of an existing file:
    // the window's own question does, after the choice.
    QFileDialog chooser(owner, QStringLiteral("Archivo de salida"));
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setLabelText(QFileDialog::Accept, QStringLiteral("&Elegir"));
    if (!ask(chooser, filter, FolderMemory::Chooser::Output) || chooser.selectedFiles().isEmpty())
        return std::nullopt;
    return withDefaultExtension(chooser.selectedFiles().constFirst(), defaultExtension);
}

namespace {

// The input chooser: one name as the plain chooser takes it (a new name may be typed), or several
// existing files picked together in its list, which the list writes into the name field as
// "a.wav" "b.wav". Qt's dialog in its one-name mode would keep only the first of them.
class InputChooser : public QFileDialog {
public:
    explicit InputChooser(QWidget* owner)
        : QFileDialog(owner)
    {
        setFileMode(QFileDialog::AnyFile);
        setAcceptMode(QFileDialog::AcceptOpen);
        for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
            if (view->objectName() == QLatin1String("listView") || view->objectName() == QLatin1String("treeView"))
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    QStringList several;

    void accept() override
    {
        const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QStringList tokens = name ? name->text().split(QLatin1Char('"')) : QStringList();
        QStringList names;
        // Every odd token lies between quotes: a name.
        for (qsizetype i = 1; i < tokens.size(); i += 2) {
            if (!tokens[i].isEmpty())
                names << QDir(directory()).absoluteFilePath(tokens[i]);
        }
        if (names.size() > 1) {
            for (const QString& one : names) {
                if (!QFileInfo(one).isFile())
                    return; // as the one-name chooser does with a folder: nothing taken yet
            }
            several = names;
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

std::optional<QStringList> Desktop::chooseFiles(QWidget* owner, const QString& filter, const QString& defaultExtension)
{
    InputChooser chooser(owner);
    if (!ask(chooser, filter, FolderMemory::Chooser::Input))
        return std::nullopt;
    if (!chooser.several.isEmpty())
        return chooser.several;
    if (chooser.selectedFiles().isEmpty())
        return std::nullopt;
    return QStringList{withDefaultExtension(chooser.selectedFiles().constFirst(), defaultExtension)};
}

std::optional<QString> Desktop::chooseFolder(QWidget* owner)
{
    QFileDialog chooser(owner, QStringLiteral("Carpeta de archivos a codificar"));
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    if (!ask(chooser, QString(), FolderMemory::Chooser::Input) || chooser.selectedFiles().isEmpty())
        return std::nullopt;
    return chooser.selectedFiles().constFirst();
}

nuxa::ExistingOutputs Desktop::askAboutExisting(const QStringList& outputs)
{
    std::vector<std::string> names;
    for (const QString& output : outputs)
        names.push_back(output.toStdString());
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmación"),
                    QString::fromStdString(nuxa::existingOutputsQuestion(names)));
    ScreenCentring::centreWhenShown(&box);
    const bool one = outputs.size() == 1;
    QPushButton* all = box.addButton(one ? QStringLiteral("&Sobreescribirlo") : QStringLiteral("Sobreescribir &todos"),
                                     QMessageBox::YesRole);
    QPushButton* skip = box.addButton(one ? QStringLiteral("&Omitirlo") : QStringLiteral("&Omitir existentes"),
                                      QMessageBox::NoRole);
    QPushButton* stop = box.addButton(QStringLiteral("&Detener"), QMessageBox::RejectRole);
    // Enter keeps what exists: overwriting takes a choice of its own.
    box.setDefaultButton(skip);
    box.setEscapeButton(stop);
    box.exec();
    if (box.clickedButton() == all)
        return nuxa::ExistingOutputs::OverwriteAll;
    if (box.clickedButton() == skip)
        return nuxa::ExistingOutputs::SkipExisting;
    return nuxa::ExistingOutputs::Stop;
}
