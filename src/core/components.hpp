// The component handles of one analysis context, in the order a context builds them: FLUTE
// actor, MGC manager, carousels manager, CMAF manager, bitrate actor, packet receiver.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "src/bitrate/bitrateactor.hpp"
#include "src/carousels/carouselsmanager.hpp"
#include "src/flute/fluteactor.hpp"
#include "src/media/cmafmanager.hpp"
#include "src/mgc/mgcmanager.hpp"
#include "src/receiver/packetreceiver.hpp"

namespace skerrow::core {

// The FLUTE actor (src/flute/).
using FluteActorHandle = skerrow::flute::FluteActorHandle;
// The carousels manager (src/carousels/).
using CarouselsManager = skerrow::carousels::CarouselsManager;
using MGCManager = skerrow::mgc::MGCManager;
using CMAFManager = skerrow::media::CMAFManager;
using BitrateActorHandle = skerrow::bitrate::BitrateActorHandle;
using PacketReceiver = receiver::PacketReceiver;

// The input configuration, as the packet input defines it.
using Config = receiver::Config;
using ConfigInput = receiver::ConfigInput;
using Device = receiver::Device;
using PCAPFile = receiver::PCAPFile;
using TSFile = receiver::TSFile;
using QStream = receiver::QStream;

}  // namespace skerrow::core
