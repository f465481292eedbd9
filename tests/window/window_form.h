#pragma once

#include <string>
#include <vector>

// The window's form (src/app/main_window.ui) read as data, for tests that must offer what the
// window offers without a widget: the form is the one home of the drop-down lists' items.
namespace nuxa::test {

// The items of the drop-down list `listName`, in the form's order. Throws std::runtime_error when
// the form cannot be read or holds no list of that name, so a test never passes over nothing.
std::vector<std::string> formListItems(const std::string& listName);

} // namespace nuxa::test
