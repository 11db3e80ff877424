// Test set-up shared by the user event and timer tests: recording handlers for
// every user sink and the kernel's queues the user side connects to.
#pragma once

#include <gtest/gtest.h>

#include "stack/kernel/eventk.h"
#include "stack/kernel/eventkcal.h"
#include "stack/user/eventu.h"
#include "stack/user/eventucal.h"
#include "support/sinkrecorder.h"
#include "support/stackevent.h"

namespace eventutest
{

const tEventSink kUserModuleSinks[] = {EventSinkDlluCal, EventSinkNmtu, EventSinkSdoAsySeq,
                                       EventSinkNmtMnu, EventSinkApi, EventSinkSdoTest};

// The recorder of every user sink's handler.
using Seen = testsupport::SeenEvent;
using Recorder = testsupport::SinkRecorder;

inline Recorder& recorder()
{
    static Recorder instance;
    return instance;
}

template <tEventSink sink>
tPlkError recordingHandler(const tStackEvent* pEvent)
{
    return recorder().Record(sink, pEvent);
}

inline void registerUserHandlers()
{
    eventu_registerHandler(EventSinkDlluCal, recordingHandler<EventSinkDlluCal>);
    eventu_registerHandler(EventSinkNmtu, recordingHandler<EventSinkNmtu>);
    eventu_registerHandler(EventSinkSdoAsySeq, recordingHandler<EventSinkSdoAsySeq>);
    eventu_registerHandler(EventSinkNmtMnu, recordingHandler<EventSinkNmtMnu>);
    eventu_registerHandler(EventSinkSdoTest, recordingHandler<EventSinkSdoTest>);
}

inline void unregisterUserHandlers()
{
    for (tEventSink sink : kUserModuleSinks)
        eventu_registerHandler(sink, nullptr);
}

using testsupport::makeEvent;

} // namespace eventutest
