// Commands whose handlers are not part of this build yet: each logs one line naming the command
// and the script line, and does nothing else. A handler moves out of this file into its command
// family's file when it is built.
#include "CmdHandlers.h"

namespace orv {


}  // namespace orv
