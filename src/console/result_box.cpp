/*
 * Makes a ResultBox look like a notification to assistive technology, through an accessibility
 * factory installed once. announce() then sends a fresh show event after its labels change.
 */
#include "console/result_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVBoxLayout>

namespace {

QAccessibleInterface* resultBoxAccessible(const QString& key, QObject* object)
{
    if (key == QLatin1String("ResultBox"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

} // namespace

ResultBox::ResultBox(QWidget* parent)
    : QWidget(parent)
{
    // The static's initializer runs only on the first construction, so the factory is installed
    // once and every later box shares it.
    static const bool accessibleKindInstalled = [] {
        QAccessible::installFactory(resultBoxAccessible);
        return true;
    }();
    (void)accessibleKindInstalled;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void ResultBox::hold(std::initializer_list<QWidget*> labels)
{
    for (QWidget* label : labels)
        layout()->addWidget(label);
}

void ResultBox::announce()
{
    if (!isVisible() || !QAccessible::isActive())
        return;
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
