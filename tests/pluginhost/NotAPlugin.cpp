// A shared library without the plug-in entry points: the host must pass it by.
extern "C" __attribute__((visibility("default"))) int notaplugin_answer()
{
    return 42;
}
