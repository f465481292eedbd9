/*
 * Reads the window's form file as XML to list a named drop-down's item texts: formListItems finds
 * the first widget with that name and hands the reader, just inside it, to itemsOfList, which
 * collects the strings until the widget's own end.
 */
#include "window_form.h"

#include <QFile>
#include <QXmlStreamReader>

#include <stdexcept>

namespace nuxa::test {
namespace {

// Inside the list's element: each <item>'s "text" property, up to the list's own end.
std::vector<std::string> itemsOfList(QXmlStreamReader& form)
{
    std::vector<std::string> items;
    // Starts at 1 because the caller has already read the list's start tag; reaching 0 means its
    // end tag was read.
    int depth = 1;
    bool inItem = false;
    bool inText = false;
    while (depth > 0 && !form.atEnd()) {
        const QXmlStreamReader::TokenType token = form.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (form.name() == QLatin1String("item"))
                inItem = true;
            else if (inItem && form.name() == QLatin1String("property"))
                inText = form.attributes().value(QLatin1String("name")) == QLatin1String("text");
            else if (inText && form.name() == QLatin1String("string")) {
                // Read up to and with its own end.
                items.push_back(form.readElementText().toStdString());
                // readElementText consumed the string's end tag, so undo its increment here: item
                // 2, property 3, string 4 then back to 3.
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            // Clearing both flags keeps a later item's other properties out.
            if (form.name() == QLatin1String("item"))
                inItem = inText = false;
        }
    }
    return items;
}

} // namespace

std::vector<std::string> formListItems(const std::string& listName)
{
    QFile file(QStringLiteral(NUXA_MAIN_WINDOW_FORM));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open the window's form " + file.fileName().toStdString());
    QXmlStreamReader form(&file);
    while (!form.atEnd()) {
        form.readNext();
        if (form.isStartElement() && form.name() == QLatin1String("widget")
            && form.attributes().value(QLatin1String("name")) == QString::fromStdString(listName))
            return itemsOfList(form);
    }
    // A parse error also ends the loop, so it is told apart from a missing list.
    if (form.hasError())
        throw std::runtime_error("the window's form does not read: " + form.errorString().toStdString());
    throw std::runtime_error("the window's form has no list " + listName);
}

} // namespace nuxa::test
