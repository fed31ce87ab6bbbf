;;; emacs_runner.el --- runs editor steps in Emacs with eglot  -*- lexical-binding: t -*-
;; SPDX-License-Identifier: MIT
;; Runs one list of editor steps in emacs --batch with the set-up snippet loaded, and writes
;; what each step saw as JSON. $TV2BK_RUN names a JSON file: {snippet, server_cmd, steps,
;; results}. Positions in steps and results are the protocol's (0-based, UTF-16); diagnostics
;; are kept as the server published them. Waiting is done with read-event, during which timers
;; (eglot's change timer) and file notifications run as in an interactive session.
(require 'json)
(require 'cl-lib)

(defconst tv2bk-test-run
  (let ((json-object-type 'plist) (json-array-type 'list))
    (json-read-file (getenv "TV2BK_RUN"))))
(setq tv2bk-server-command (plist-get tv2bk-test-run :server_cmd))
(load (plist-get tv2bk-test-run :snippet) nil t)

(defconst tv2bk-test-wait 8.0 "The longest any one step waits for the server, in seconds.")
(defconst tv2bk-test-quiet 0.3 "Diagnostics are taken once no new ones came for this long.")
(defconst tv2bk-test-publish-wait 3.0 "How long an edit may go without any new diagnostics.")
(defconst tv2bk-test-tick 0.02 "One wait for an event.")

(defvar tv2bk-test-published (make-hash-table :test #'equal) "URI to publishes received.")
(defvar tv2bk-test-latest (make-hash-table :test #'equal) "URI to its last diagnostics.")
(defvar tv2bk-test-marks (make-hash-table :test #'equal))
(defvar tv2bk-test-last-publish 0.0)
(defvar tv2bk-test-messages nil)
(defvar tv2bk-test-root (file-name-as-directory (expand-file-name default-directory)))

(cl-defmethod eglot-handle-notification :before
  (_server (_method (eql textDocument/publishDiagnostics)) &key uri diagnostics
           &allow-other-keys)
  (puthash uri (1+ (gethash uri tv2bk-test-published 0)) tv2bk-test-published)
  (puthash uri diagnostics tv2bk-test-latest)
  (setq tv2bk-test-last-publish (float-time)))

(cl-defmethod eglot-handle-notification :before
  (_server (_method (eql window/showMessage)) &key type message &allow-other-keys)
  (push (list :type type :message message) tv2bk-test-messages))

(defvar tv2bk-test-sent (make-hash-table :test #'equal) "Notifications sent, by method.")
(advice-add 'jsonrpc-notify :before
            (lambda (_connection method &rest _)
              (let ((name (substring (format "%s" method) 1)))
                (puthash name (1+ (gethash name tv2bk-test-sent 0)) tv2bk-test-sent))))

;; The server's edits of files not open are taken as a person would confirm them.
(advice-add 'y-or-n-p :override (lambda (&rest _) t))

(defun tv2bk-test-path (file) (expand-file-name file tv2bk-test-root))
(defun tv2bk-test-uri (file) (eglot--path-to-uri (tv2bk-test-path file)))
(defun tv2bk-test-buffer (file)
  (or (find-buffer-visiting (tv2bk-test-path file)) (error "%s is not open" file)))

(defvar tv2bk-test-last-input (float-time) "When the last edit was made, as a keystroke.")
(defvar tv2bk-test-idle-done nil "The idle timers run since the last edit.")

(defun tv2bk-test-run-idle-timers ()
  "Run the idle timers that are due, counting idleness from the last edit. Emacs in batch mode
is never idle, so it runs none itself; eglot's change timer is one of them."
  (let ((idle (- (float-time) tv2bk-test-last-input)))
    (dolist (timer (copy-sequence timer-idle-list))
      (when (and (not (memq timer tv2bk-test-idle-done))
                 (>= idle (float-time (timer--time timer))))
        (push timer tv2bk-test-idle-done)
        (timer-event-handler timer)))))

(defun tv2bk-test-pump (seconds predicate)
  "Wait up to SECONDS for PREDICATE, handling events meanwhile; return its value."
  (let ((end (+ (float-time) seconds)) value)
    (while (and (not (setq value (funcall predicate))) (< (float-time) end))
      (read-event nil nil tv2bk-test-tick)
      (tv2bk-test-run-idle-timers))
    value))

(defun tv2bk-test-wait-for (what predicate)
  (or (tv2bk-test-pump tv2bk-test-wait predicate) (error "Timed out waiting for %s" what)))

(defun tv2bk-test-mark (file)
  (let ((uri (tv2bk-test-uri file)))
    (puthash uri (gethash uri tv2bk-test-published 0) tv2bk-test-marks)))

(defun tv2bk-test-settled (file &optional publish-ms)
  "Diagnostics of FILE once they settle: a publish after the mark (or none for a while, or for
PUBLISH-MS), then a quiet spell."
  (let ((uri (tv2bk-test-uri file)))
    (tv2bk-test-pump (if publish-ms (/ publish-ms 1000.0) tv2bk-test-publish-wait)
                     (lambda () (> (gethash uri tv2bk-test-published 0)
                                   (gethash uri tv2bk-test-marks 0))))
    (tv2bk-test-pump tv2bk-test-wait
                     (lambda () (>= (- (float-time) tv2bk-test-last-publish) tv2bk-test-quiet)))
    (tv2bk-test-mark file)
    (or (gethash uri tv2bk-test-latest) [])))

(defun tv2bk-test-position-params (step)
  (list :textDocument (list :uri (tv2bk-test-uri (plist-get step :file)))
        :position (list :line (plist-get step :line) :character (plist-get step :character))))

(defun tv2bk-test-request (method params)
  ;; As eglot's own requests do (deferred until ready): the buffer's changes go first, sent by
  ;; eglot's change timer.
  (tv2bk-test-wait-for "the changes to be sent" (lambda () (not eglot--recent-changes)))
  (condition-case err
      (list :result (jsonrpc-request (eglot-current-server) (intern (concat ":" method)) params))
    (jsonrpc-error (list :error (or (alist-get 'jsonrpc-error-message (cdr err))
                                    (format "%S" err))))))

(defun tv2bk-test-from-hex (hex)
  (apply #'unibyte-string
         (cl-loop for i from 0 below (length hex) by 2
                  collect (string-to-number (substring hex i (+ i 2)) 16))))

(defun tv2bk-test-step (step)
  (let ((file (plist-get step :file)))
    (when (and file (find-buffer-visiting (tv2bk-test-path file)))
      (set-buffer (tv2bk-test-buffer file)))
    (pcase (plist-get step :do)
      ("open"
       (tv2bk-test-mark file)
       (let ((coding-system-for-read (and (plist-get step :opts) (intern (plist-get step :opts)))))
         (set-buffer (find-file-noselect (tv2bk-test-path file))))
       ;; eglot-ensure connects after the command that opened the file.
       (run-hooks 'post-command-hook)
       (tv2bk-test-wait-for "the server to attach" (lambda () (bound-and-true-p eglot--managed-mode)))
       (list :coding (symbol-name buffer-file-coding-system)))
      ("diagnostics" (tv2bk-test-settled file (plist-get step :publish_ms)))
      ("edit"
       (tv2bk-test-mark file)
       (let ((start (list :line (plist-get step :line) :character (plist-get step :character)))
             (end (list :line (or (plist-get step :end_line) (plist-get step :line))
                        :character (or (plist-get step :end_character)
                                       (plist-get step :character)))))
         (eglot--apply-text-edits
          (vector (list :range (list :start start :end end) :newText (plist-get step :text))))
         (setq tv2bk-test-last-input (float-time) tv2bk-test-idle-done nil))
       nil)
      ("save" (save-buffer) nil)
      ("save_all" (save-some-buffers t) nil)
      ("request"
       (tv2bk-test-request (plist-get step :method)
                           (append (tv2bk-test-position-params step) (plist-get step :params))))
      ("complete"
       (let* ((answer (tv2bk-test-request "textDocument/completion"
                                          (tv2bk-test-position-params step)))
              (result (plist-get answer :result))
              (items (if (plist-member result :items) (plist-get result :items) result)))
         (cl-loop for item across items
                  for label = (plist-get item :label)
                  when (equal label (plist-get step :pick))
                  do (let* ((edit (plist-get item :textEdit))
                            (at (plist-get (tv2bk-test-position-params step) :position))
                            (edit (cond ((plist-get edit :insert)
                                         (list :range (plist-get edit :insert)
                                               :newText (plist-get edit :newText)))
                                        (edit)
                                        (t (list :range (list :start at :end at)
                                                 :newText (or (plist-get item :insertText)
                                                              label))))))
                       (eglot--apply-text-edits
                        (vconcat (list edit) (plist-get item :additionalTextEdits))))
                  collect label)))
      ("rename"
       (let ((answer (tv2bk-test-request
                      "textDocument/rename"
                      (append (tv2bk-test-position-params step)
                              (list :newName (plist-get step :new_name))))))
         (when (plist-get answer :result)
           (eglot--apply-workspace-edit (plist-get answer :result)))
         answer))
      ("code_action"
       (let* ((line (plist-get step :line))
              (here (cl-remove-if-not
                     (lambda (d) (eql line (plist-get (plist-get (plist-get d :range) :start) :line)))
                     (append (gethash (tv2bk-test-uri file) tv2bk-test-latest) nil)))
              (at (plist-get (tv2bk-test-position-params step) :position))
              (answer (tv2bk-test-request
                       "textDocument/codeAction"
                       (list :textDocument (list :uri (tv2bk-test-uri file))
                             :range (list :start at :end at)
                             :context (list :diagnostics (vconcat here))))))
         (cl-loop for action across (or (plist-get answer :result) [])
                  for title = (plist-get action :title)
                  when (and (plist-get step :pick)
                            (string-search (plist-get step :pick) title))
                  do (let ((command (plist-get action :command)))
                       (when (plist-get action :edit)
                         (eglot--apply-workspace-edit (plist-get action :edit)))
                       (cond ((stringp command)
                              (eglot-execute-command (eglot-current-server) command
                                                     (plist-get action :arguments)))
                             (command
                              (eglot-execute-command (eglot-current-server)
                                                     (plist-get command :command)
                                                     (plist-get command :arguments)))))
                  collect title)))
      ("write_disk"
       (let ((coding-system-for-write 'no-conversion))
         (write-region (tv2bk-test-from-hex (plist-get step :hex)) nil (tv2bk-test-path file)
                       nil 'silent))
       nil)
      ("delete_disk" (delete-file (tv2bk-test-path file)) nil)
      ("wait" (tv2bk-test-pump (/ (plist-get step :ms) 1000.0) #'ignore) nil)
      ("preview"
       (with-current-buffer (call-interactively #'tv2bk-preview)
         (buffer-substring-no-properties (point-min) (point-max))))
      ("messages"
       (let ((at-least (or (plist-get step :at_least) 0)))
         (when (> at-least 0)
           (tv2bk-test-pump tv2bk-test-wait (lambda () (>= (length tv2bk-test-messages) at-least)))))
       (vconcat (reverse tv2bk-test-messages)))
      ("sent" (let (counts)
                (maphash (lambda (k v) (setq counts (plist-put counts (intern (concat ":" k)) v)))
                         tv2bk-test-sent)
                (or counts (make-hash-table))))
      (other (error "Unknown step %s" other)))))

(let ((results
       (cl-loop for step in (plist-get tv2bk-test-run :steps)
                collect (condition-case err
                            (list :value (tv2bk-test-step step))
                          (error (list :error (error-message-string err)))))))
  (let ((coding-system-for-write 'utf-8-unix))
    (with-temp-file (plist-get tv2bk-test-run :results)
      (insert (json-encode (vconcat results))))))
(kill-emacs 0)
