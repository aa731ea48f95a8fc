// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandsupport.h"

#include "readouts/camerareadout.h"
#include "firmware/camerastatus.h"
#include "firmware/updatehistory.h"

using namespace cli;

int showCameraInfo(CommandContext& context)
{
    const CommandOptions& options = context.options;
    return withCamera(context, [&](const FoundCamera& camera) -> int {
        const CameraReadout readout = readCamera(camera.camera, camera.connection);
        // The region's head is read only when asked for, so that info's calls stay the window's;
        // the history tells an erased head after an update that did not finish from a new one.
        std::optional<firmware::RegionState> state;
        if (options.region) {
            // The model code as the update trusts it, not the one read for the record.
            state = readout.modelCode
                      ? readBootState(kv::interfaceCast<kv::Factory::IFactoryCamera>(camera.camera),
                                      camera.serial, statusRecords(UpdateHistory(), camera.serial))
                      : firmware::RegionState::Unknown;
        }
        if (options.json) {
            QJsonObject object = cameraReadoutJson(readout);
            object.insert(QStringLiteral("updateRegion"),
                          state ? QJsonValue(regionStateName(*state)) : QJsonValue());
            writeJsonDocument(object, ExitSuccess);
        } else {
            writeText(stdout, printableLines(cameraReadoutText(readout)));
            if (state)
                writeLine(stdout, QStringLiteral("  Update Region: %1").arg(regionStateName(*state)));
        }
        return ExitSuccess;
    });
}
