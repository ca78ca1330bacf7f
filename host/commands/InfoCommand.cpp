/*
 * Runs the info command: it checks the single plug-in path, loads it, opens an instance, collects
 * its description through PluginInfo and prints it as a table or, with --json, as JSON.
 */
#include "Arguments.h"
#include "Commands.h"
#include "PluginInfo.h"
#include "PluginProbe.h"

#include <iostream>

int infoCommand(const std::vector<std::string>& words) {
    Arguments arguments(words, {{"--json", false}});
    // Zero paths or more than one are both usage errors.
    if (arguments.positional().size() != 1) throw UsageError("info wants one plug-in path");
    const std::string& path = arguments.positional()[0];
    PluginProbe::check(path);
    PluginModule module(path);
    HostedInstance plugin(module.entry());
    PluginInfo info = PluginInfo::collect(plugin, path, module.route().description);
    if (arguments.has("--json"))
        info.printJson(std::cout);
    else
        info.printTable(std::cout);
    return 0;
}
