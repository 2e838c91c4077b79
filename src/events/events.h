// Page-visible events, host side, in one include for the layers above.
#pragma once

#include "events/event_group.h"
#include "events/event_listeners.h"
#include "events/event_name.h"
#include "events/event_target.h"
#include "events/listener_scripts.h"
#include "events/window_events.h"
