// A small dialog template for the framework's tests: one field of each kind the
// data exchange knows, in this order:
//   100 Name (edit)            101 Port (edit, 1..65535)    102 Secure (check box)
//   103 "By dial-up" (radio, starts the group)  104 combo (inside the group, skipped)
//   105 "By address" (radio)   106 label (starts the next group)
//   107 Size (edit, digits only, 1..32)
//   1 OK (default button)      2 Cancel
// A controls template: 200 sorted drop-down list, 201 tree view, 202 up-down
// with arrow keys, 203 push button, 204 edit; no default button.
// Two page templates: a port page (edit 101) and a notes page (edit 110).
#pragma once

#include "platform/ui/DialogTemplate.h"

namespace uitest {

const DialogTemplate& FieldsTemplate();
const DialogTemplate& ControlsTemplate();
const DialogTemplate& PortPageTemplate();
const DialogTemplate& SecondPageTemplate();

} // namespace uitest
