;;; tv2bk.el --- tv2bk-lsp for Tavimo help sources in Emacs 28 with eglot 1.9  -*- lexical-binding: t -*-
;; SPDX-License-Identifier: MIT
;; Load it from the init file: (load "/path/to/tv2bk.el"). Sources (*.tav) open in
;; tavimo-mode as code page 437 with the line ends they have; eglot starts tv2bk-lsp for them,
;; one server per project. `tv2bk-server-command', set before loading, replaces the command.
(require 'eglot)

(defvar tv2bk-server-command '("tv2bk-lsp" "--stdio")
  "The tv2bk-lsp program and its arguments.")

(define-derived-mode tavimo-mode text-mode "Tavimo"
  "Major mode for Tavimo help sources."
  (setq-local indent-tabs-mode t)
  (setq-local tab-width 8)
  ;; A save writes no line end the file did not have.
  (setq-local require-final-newline nil)
  ;; A new file gets CR LF line ends, as tv2bk reads them.
  (unless (and buffer-file-name (file-exists-p buffer-file-name))
    (set-buffer-file-coding-system 'cp437-dos)))

(add-to-list 'auto-mode-alist '("\\.tav\\'" . tavimo-mode))
(add-to-list 'file-coding-system-alist '("\\.tav\\'" . cp437))
(add-to-list 'eglot-server-programs
             `(tavimo-mode . (,@tv2bk-server-command
                              :initializationOptions (:encoding "cp437" :eol "crlf"))))
;; Each change goes to the server after 50 ms instead of half a second.
(setq eglot-send-changes-idle-time 0.05)
(add-hook 'tavimo-mode-hook #'eglot-ensure)

(defun tv2bk-preview ()
  "Show what tv2bk writes for the current source."
  (interactive)
  ;; Changes not yet sent go first, so that the preview is of the buffer as it is.
  (eglot--signal-textDocument/didChange)
  ;; :text holds the converted bytes as code page 437 glyphs, each line ended by CR LF.
  (let ((text (plist-get (eglot-execute-command (eglot--current-server-or-lose) "tv2bk.preview"
                                                (vector (eglot--path-to-uri buffer-file-name)))
                         :text)))
    (with-current-buffer (get-buffer-create "*tv2bk preview*")
      (let ((inhibit-read-only t))
        (erase-buffer)
        (insert (replace-regexp-in-string "\r\n?" "\n" text)))
      (special-mode)
      (display-buffer (current-buffer))
      (current-buffer))))

(provide 'tv2bk)
;;; tv2bk.el ends here
