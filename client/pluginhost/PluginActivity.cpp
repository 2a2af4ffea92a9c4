#include "PluginActivity.h"

PluginActivity *PluginActivity::instance()
{
    static auto *activity = new PluginActivity;
    return activity;
}
