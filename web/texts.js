// The page's own words, in English and in Japanese: its frame, its goals and lessons, the way to a
// goal, and the sentences that explain the play's words. The play's own lines (each step, each
// outcome) come from the program in English, as the terminal's do. A text is a string, or a
// function of what it names; page.js picks the language (the address's lang=, else the
// browser's) and falls back to English for a text that has no Japanese.
'use strict';

const kPreemptions = {
  en: (n) => n + (n === 1 ? ' preemption' : ' preemptions'),
  ja: (n) => 'プリエンプション ' + n + ' 回',
};

const kTexts = {
  en: {
    'lang.switch': '日本語',
    'word.goes-on.label': 'goes on',
    'word.preemption.label': 'a preemption',
    'word.schedule.label': 'the schedule so far',
    'lang.switch.title': 'このページを日本語で',
    'header.title': 'Be the scheduler',
    'header.lead': 'Two worker threads change one counter at once; the UI thread tallies what they report. ' +
      'Here you decide which thread runs next, step by step, on the program\'s own code.',
    'goals.heading': 'Goals',
    'goals.all': 'All goals',
    'goals.fold': 'Fold the goals',
    'goals.all.title': 'show every goal and what it asks',
    'goals.over': 'Start the goals over',
    'goals.over.title': 'forget the goals met and the outcomes reached, in this browser',
    'goals.done': ' \u2713 done',
    'goals.met': (title) => 'Goal met: ' + title,
    'picker.label': 'Scenario',
    'status.loading': 'Loading the program (WebAssembly)...',
    'status.starting': (name) => 'Starting ' + name + '...',
    'status.working': (name) => 'Working out every outcome of ' + name + ' (every interleaving; up to 10 s)...',
    'controls.back': 'Step back',
    'controls.back.title': 'step back one choice (key u or Backspace)',
    'controls.restart': 'Start again',
    'controls.restart.title': 'start again (key r)',
    'controls.end': 'Run to the end',
    'controls.end.title': 'run the rest by default (key e)',
    'controls.guide': 'Show me the way',
    'controls.guide.title': 'which thread to run next, toward the goal you are on (key h)',
    'end.heading': 'The end',
    'end.replayed': 'This run was replayed from the page\'s address: a goal is met by your own play (step back, or start again).',
    'state.heading': 'Shared state',
    'footer': 'Keys: a thread\'s number runs it; Enter runs the one that goes on; u steps back; r starts again; ' +
      'e runs to the end; h shows the way. The address of the page holds the scenario and, at the end, the ' +
      'schedule: share it to share the run.',
    'choose.before': (choice) => 'Choice ' + choice + '; ',
    'choose.after': (schedule) => ': \'' + schedule + '\'. Who runs next?',
    'legend': ['A thread\'s button says whether it ', 'goes-on', ' or would be ', 'preemption', '; its number (or a click) runs its next step.'],
    'option.next': ' next: ',
    'trace.heading': (count, cut) => 'Steps so far: ' + count + (cut ? '; every one since the last choice, and at least the last few:' : ''),
    'option.title': (who, thread) => 'runs ' + who + '\'s next step (key ' + thread + ', or Enter on this button)',
    'try': (what) => 'Try: ' + what + ' Stuck? Show me the way (h).',
    'way.none': (scenario) => 'No goal is left to show the way to in ' + scenario + ': the goals above name their scenarios.',
    'way.unknown': (goal) => 'The way to "' + goal + '" is not known yet: play one run to the end, then ask again.',
    'way.ended': (goal) => 'This run is at its end: start again (r) for "' + goal + '", and ask at each choice.',
    'way.left': (goal, choice) => 'This run left the way to "' + goal + '" at choice ' + choice + ': step back (u) to choice ' +
      choice + ', then ask again.',
    'way.lost': (goal) => 'This run left the way to "' + goal + '": start again (r), and ask at each choice.',
    'way.next': (goal, who, thread, how) => 'Toward "' + goal + '": run ' + who + ' now (key ' + thread + how + ').',
    'way.goesOn': ', or Enter: it goes on',
    'way.preempts': ': a preemption, the switch this needs',
    'way.other': ': not the default',
    'hint.first': (scenario) => 'Hint: play one run of ' + scenario + ' to the end, and this says how few preemptions it needs.',
    'hint.hardest': (n) => 'Hint: the hardest left takes ' + kPreemptions.en(n) + ' at the fewest.',
    'hint.takes': (n) => 'Hint: it takes ' + kPreemptions.en(n) + ' at the fewest.',
    'end.how': (how) => 'The end: ' + how,
    'end.allEnded': 'The end: every thread has ended.',
    'end.outcome': 'Outcome: ',
    'end.fewestExact': (n) => ', which needs ' + kPreemptions.en(n) + ' at the fewest',
    'end.fewestSeen': (n) => ', which needs as few as ' + kPreemptions.en(n) + ' in the interleavings searched',
    'end.failures': 'This schedule fails the scenario\'s checks:\n',
    'end.schedule': (schedule, n) => 'Schedule: \'' + schedule + '\' (' + kPreemptions.en(n) + '). ',
    'end.link': 'Link to this run',
    'end.terminal': (scenario, schedule) => '; in a terminal: scripts/play ' + scenario + ' --schedule \'' + schedule + '\'',
    'end.outcomes': (all, count, reached, left, searched) => 'The scenario has ' + (all ? '' : 'at least ') + count +
      (count === 1 ? ' outcome' : ' outcomes') + '; reached: ' + reached + '; not reached yet: ' + left +
      (all ? '' : ' (the search for them stopped after ' + searched + ' interleavings)'),
    'end.rowFewest': (n, exact) => '  (' + kPreemptions.en(n) + (exact ? '' : ' seen') + ')',
    'end.reached': '  \u2713 reached',
    'end.notReached': '  not reached yet',
    'goal.report-9.title': 'Get a report of 9 tallied',
    'goal.report-9.what': 'In A nothing guards the counter. Make one worker report 9 and the UI tally it.',
    'goal.report-9.lesson': 'A report of 9 means the increment worker read the counter after the decrement worker ' +
      'had taken it down and before it had put it back. Nothing stopped them: without the mutex the ' +
      'two workers\' steps can interleave, and what one reports depends on where the other stands. ' +
      'That is a race.',
    'goal.all-of-a.title': 'Reach every outcome of A',
    'goal.all-of-a.what': 'Each row of A\'s table is one way the race can end. Reach them all.',
    'goal.all-of-a.lesson': 'Four outcomes from two threads of a few steps each: the order of steps, and nothing ' +
      'else, decides what the UI tallies. A test that runs the threads once sees one of them; the ' +
      'explorer runs them all.',
    'goal.b-waits.title': 'In B, get anything but 10',
    'goal.b-waits.what': 'B guards each cycle with the mutex. Try to make a worker report anything but 10, and ' +
      'watch what the other worker does meanwhile.',
    'goal.b-waits.lesson': 'You could not: while one worker holds the mutex, the other waits at it, so no one sees ' +
      'the counter halfway through a cycle. That is mutual exclusion (排他制御): one thread at a ' +
      'time in the guarded steps.',
    'goal.stray.title': 'A stray report after the switch back',
    'goal.stray.what': 'In E5 the mode goes guarded, unguarded, guarded. Get a report other than 10 tallied ' +
      'after the switch back to guarded mode.',
    'goal.stray.lesson': 'A report made in unguarded mode can still be in the queue when the mode is back to ' +
      'guarded. The program drops one report after a switch for this; a report that was already ' +
      'on its way can still slip past, and the page shows how.',
    'goal.close.title': 'Close the window at three points',
    'goal.close.what': 'In E6 a peer closes the window while the workers run. End it at three different points; ' +
      'each time nothing may be tallied after WM_DESTROY.',
    'goal.close.lesson': 'Wherever the close comes, the program stops both workers and tallies nothing after ' +
      'its window is gone: the checks of each run held. That is what stopping threads cleanly means.',
  },
  ja: {
    'lang.switch': 'English',
    'lang.switch.title': 'this page in English',
    'header.title': 'スケジューラになろう',
    'header.lead': '二つのワーカースレッドが一つのカウンタを同時に変え、UI スレッドがその報告を集計します。' +
      '次にどのスレッドを動かすかを、プログラムそのもののコードの上で、一歩ずつあなたが決めます。',
    'goals.heading': '目標',
    'goals.all': 'すべての目標',
    'goals.fold': '目標をたたむ',
    'goals.all.title': 'すべての目標と、それぞれが求めることを見る',
    'goals.over': '目標を最初から',
    'goals.over.title': 'このブラウザに残した達成した目標と到達した結果を消す',
    'goals.done': ' \u2713 達成',
    'goals.met': (title) => '目標達成: ' + title,
    'picker.label': 'シナリオ',
    'status.loading': 'プログラム (WebAssembly) を読み込んでいます...',
    'status.starting': (name) => name + ' を始めています...',
    'status.working': (name) => name + ' のすべての結果を求めています (すべてのインターリーブ、最大 10 秒)...',
    'controls.back': '一手戻る',
    'controls.back.title': '選択を一つ戻す (u キーか Backspace)',
    'controls.restart': 'やり直す',
    'controls.restart.title': '最初からやり直す (r キー)',
    'controls.end': '最後まで実行',
    'controls.end.title': '残りを既定どおりに実行する (e キー)',
    'controls.guide': '道を教えて',
    'controls.guide.title': '今の目標に向けて、次に動かすスレッド (h キー)',
    'end.heading': '終わり',
    'end.replayed': 'この実行はページのアドレスから再生されたものです。目標は自分の手で達成します (一手戻るか、やり直してください)。',
    'state.heading': '共有状態',
    'footer': 'キー: スレッドの番号でそのスレッドを動かします。Enter はそのまま進むスレッド、u は一手戻る、r はやり直し、' +
      'e は最後まで実行、h は道を教えます。ページのアドレスにはシナリオと、終わりにはスケジュールが入ります。' +
      'アドレスを共有すれば、その実行を共有できます。',
    'choose.before': (choice) => '選択 ' + choice + '。',
    'choose.after': (schedule) => ': \'' + schedule + '\'。次に動かすのは?',
    'legend': ['スレッドのボタンには、そのスレッドが', 'goes-on', 'のか、', 'preemption', 'になるのかが書いてあります。番号 (かクリック) で次の一歩を動かします。'],
    'option.next': ' 次: ',
    'trace.heading': (count, cut) => 'ここまでの手順: ' + count + (cut ? '。前の選択からのすべてと、少なくとも最後のいくつか:' : ''),
    'option.title': (who, thread) => who + ' の次の一歩を動かす (' + thread + ' キー、またはこのボタンで Enter)',
    'try': (what) => 'やってみよう: ' + what + ' 行き詰まったら「道を教えて」(h)。',
    'way.none': (scenario) => scenario + ' には、道を教える目標がもう残っていません。上の目標にそれぞれのシナリオがあります。',
    'way.unknown': (goal) => '「' + goal + '」への道はまだ分かりません。一度最後まで実行してから、もう一度聞いてください。',
    'way.ended': (goal) => 'この実行は終わりです。「' + goal + '」のためにやり直し (r)、選択ごとに聞いてください。',
    'way.left': (goal, choice) => 'この実行は選択 ' + choice + ' で「' + goal + '」への道を外れました。選択 ' + choice +
      ' まで戻って (u)、もう一度聞いてください。',
    'way.lost': (goal) => 'この実行は「' + goal + '」への道を外れました。やり直して (r)、選択ごとに聞いてください。',
    'way.next': (goal, who, thread, how) => '「' + goal + '」へ: 今は ' + who + ' を動かします (' + thread + ' キー' + how + ')。',
    'way.goesOn': '、または Enter: そのまま進むスレッドです',
    'way.preempts': ': プリエンプション、ここで必要な切り替えです',
    'way.other': ': 既定ではありません',
    'hint.first': (scenario) => 'ヒント: ' + scenario + ' を一度最後まで実行すると、必要なプリエンプションの最少回数がここに出ます。',
    'hint.hardest': (n) => 'ヒント: 残りでいちばん難しいものは、少なくとも' + kPreemptions.ja(n) + 'です。',
    'hint.takes': (n) => 'ヒント: 少なくとも' + kPreemptions.ja(n) + 'です。',
    'end.how': (how) => '終わり: ' + how,
    'end.allEnded': '終わり: すべてのスレッドが終了しました。',
    'end.outcome': '結果: ',
    'end.fewestExact': (n) => '。必要なのは最少で' + kPreemptions.ja(n),
    'end.fewestSeen': (n) => '。探したインターリーブでは最少で' + kPreemptions.ja(n),
    'end.failures': 'このスケジュールはシナリオの確認に失敗します:\n',
    'end.schedule': (schedule, n) => 'スケジュール: \'' + schedule + '\' (' + kPreemptions.ja(n) + ')。',
    'end.link': 'この実行へのリンク',
    'end.terminal': (scenario, schedule) => '。端末では: scripts/play ' + scenario + ' --schedule \'' + schedule + '\'',
    'end.outcomes': (all, count, reached, left, searched) => 'このシナリオの結果は' + (all ? '' : '少なくとも') + count +
      ' 通り。到達: ' + reached + '、まだ: ' + left + (all ? '' : ' (探索は ' + searched + ' 通りのインターリーブで止まりました)'),
    'end.rowFewest': (n, exact) => '  (' + kPreemptions.ja(n) + (exact ? '' : '、見つかった範囲で') + ')',
    'end.reached': '  \u2713 到達',
    'end.notReached': '  まだ',
    'goal.report-9.title': '9 の報告を集計させる',
    'goal.report-9.what': 'A ではカウンタを守るものがありません。ワーカーの一方に 9 を報告させ、UI に集計させましょう。',
    'goal.report-9.lesson': '9 の報告は、減算ワーカーがカウンタを下げてから戻すまでの間に、加算ワーカーがカウンタを読んだということです。' +
      '止めるものはありませんでした。ミューテックスがなければ二つのワーカーの手順は入り混じり、一方が報告する値は' +
      'もう一方がどこにいるかで決まります。これが競合 (レース) です。',
    'goal.all-of-a.title': 'A のすべての結果に到達する',
    'goal.all-of-a.what': 'A の表の各行は、競合の終わり方の一つです。すべてに到達しましょう。',
    'goal.all-of-a.lesson': '数手ずつの二つのスレッドから四つの結果。UI が何を集計するかは、手順の順序だけで決まります。' +
      'スレッドを一度動かすだけのテストはそのうち一つしか見ませんが、エクスプローラはすべてを実行します。',
    'goal.b-waits.title': 'B で 10 以外を出す',
    'goal.b-waits.what': 'B は各サイクルをミューテックスで守ります。ワーカーに 10 以外を報告させてみて、その間もう一方のワーカーが何をするかを見ましょう。',
    'goal.b-waits.lesson': 'できませんでした。一方のワーカーがミューテックスを持つ間、もう一方はそこで待つので、' +
      'サイクルの途中のカウンタを見る者はいません。これが排他制御です: 守られた手順にはいつも一つのスレッドだけ。',
    'goal.stray.title': '戻した後のはぐれた報告',
    'goal.stray.what': 'E5 ではモードが排他制御あり、なし、ありと変わります。ありに戻した後に、10 以外の報告を集計させましょう。',
    'goal.stray.lesson': '排他制御なしのモードで作られた報告は、モードがありに戻ってもまだキューに残っていることがあります。' +
      'プログラムはこのため切り替えの後の報告を一つ捨てますが、すでに送られていた報告はすり抜けることがあり、ページはその様子を見せます。',
    'goal.close.title': '三つの時点でウィンドウを閉じる',
    'goal.close.what': 'E6 ではワーカーが動いている間に相手のプログラムがウィンドウを閉じます。三つの違う時点で終わらせましょう。' +
      'どの回も WM_DESTROY の後に集計されるものがあってはいけません。',
    'goal.close.lesson': 'どこで閉じても、プログラムは二つのワーカーを止め、ウィンドウがなくなった後は何も集計しません。' +
      'どの実行の確認も成り立ちました。これがスレッドをきれいに止めるということです。',
    'word.preemption.label': 'プリエンプション',
    'word.preemption': 'プリエンプションとは、まだ続けられたスレッドからの切り替えです。スケジューラがそのスレッドの' +
      '二つの手順の間でプロセッサを取り上げます。必要なプリエンプションが少ないスケジュールほど、実際の機械で起こりやすくなります。',
    'word.goes-on.label': 'そのまま進む',
    'word.goes-on': 'そのまま進むスレッドは、今動けるなら最後に動いたスレッド (動けなければ動ける最初のもの) です。' +
      'Enter で選べ、選んでもプリエンプションにはなりません。',
    'word.skip.label': 'スキップ',
    'word.skip': 'モードを切り替えるたびに、ウィンドウプロシージャは次の報告を一つ捨てます (スキップが待機中)。' +
      'その報告は前のモードで作られたかもしれないからです。スキップなし: 次の報告は、タグが今のモードなら集計されます。',
    'word.tag.label': 'タグ',
    'word.tag': '報告のタグは、ワーカーがカウンタを読む直前に読んだモード (g_guarded) です。ウィンドウプロシージャは、' +
      'タグが今のモードでない報告を捨てます。',
    'word.schedule.label': 'ここまでのスケジュール',
    'word.schedule': 'スケジュール文字列は、選択ごとに、そのまま進むスレッドでないものを選んだ所だけを並べます。' +
      '\'\' はここまでの選択がすべて既定どおりだったということです。scripts/play --schedule とページのアドレスで再生できます。',
    'word.row': '結果の名前: A2 は A の表の 2 行目で、シナリオの終わり方の一つです。表のないシナリオでは、' +
      '探索で見つかった結果に番号を振ります (outcome 3)。',
  },
};
