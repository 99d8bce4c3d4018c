// A schedule drawn for a reader: one lane per thread, time running down, each step in the lane
// of the thread that made it, the counter beside it, and the preemptions marked. The picture is
// an SVG document, the same bytes for the same trace.
#pragma once

#include <string>
#include <vector>

struct PictureStep
{
    int lane = 0;
    std::string text;
    // The counter after the step, and whether the step changed or read it.
    long long counter = 0;
    bool touchesCounter = false;
    // A preemption falls just before this step: the text says who was stopped for whom.
    std::string preemption;
    // A step the reader must not miss (a report other than 10, say).
    bool stressed = false;
};

struct TracePicture
{
    std::string title;
    std::string subtitle;
    std::vector<std::string> lanes;
    std::vector<PictureStep> steps;
    // What the counter rests at: other values stand out.
    long long restingCounter = 10;
};

std::string DrawSvg(const TracePicture& picture);
