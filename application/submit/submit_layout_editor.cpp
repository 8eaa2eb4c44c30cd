#include "submit/submit_layout_editor.h"
