/*
 * A single relay object for the whole process, built on first use.
 */
#include "MainWindowRequests.h"

MainWindowRequests *MainWindowRequests::instance()
{
    static MainWindowRequests requests;
    return &requests;
}
