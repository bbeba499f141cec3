#pragma once
// The tool panel's thirteen settings panes, named as the panel uses them.
#include "tools/BrushSettingsViewController.h"
#include "tools/ColorPickerSettingsViewController.h"
#include "tools/ScissorsSettingsViewController.h"
#include "tools/SoftSettingsViewController.h"

namespace inkora::panes {
using BrushSettingsViewController = inkora::BrushSettingsViewController;
using FloodFillSettingsViewController = inkora::FloodFillSettingsViewController;
using SpraySettingsViewController = inkora::SpraySettingsViewController;
using ChalkSettingsViewController = inkora::ChalkSettingsViewController;
using CalligraphyPenSettingsViewController = inkora::CalligraphyPenSettingsViewController;
using SoftSettingsViewController = inkora::SoftSettingsViewController;
using EraserSettingsViewController = inkora::EraserSettingsViewController;
using CloneStampSettingsViewController = inkora::CloneStampSettingsViewController;
using BlurSettingsViewController = inkora::BlurSettingsViewController;
using SmudgeSettingsViewController = inkora::SmudgeSettingsViewController;
using RecolorSettingsViewController = inkora::RecolorSettingsViewController;
using ColorPickerSettingsViewController = inkora::ColorPickerSettingsViewController;
using ScissorsSettingsViewController = inkora::ScissorsSettingsViewController;
} // namespace inkora::panes
