type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: string;
  G1: Integer;
  G2: TDyn;
  G3: Boolean;
  C4: Integer;
  C5: Integer;
  I6: Integer;
  C7: Integer;
begin
  try
    G2[((Length(G2) and 3) + 0)] := 'a'#0'b';
    G0 := (#65535 + #0);
    raise EConvertError.Create(G0);
    Inc(G1, Ord(#65535));
    begin
      C4 := 2;
      while (C4 > 0) do
      begin
        Dec(C4);
        begin
          C5 := 4;
          while (C5 > 0) do
          begin
            Dec(C5);
            Inc(G1, C4);
            for I6 := (-2) to (G1 mod 4) do
              begin
                Print(#8364);
                G3 := (C5 >= Ord(Chr(G1)));
              end;
            try
              G2[(2147483648 div 4294967296)] := G0;
            except
              Print((('vs' + 'vs') + ('vs' + 'vs')));
            end;
          end;
        end;
        G1 := 65536;
      end;
    end;
    raise EConvertError.Create(G0);
    if False then
      G0 := G0 + G0 + IntToStr(((G1 or G1) div G1)) + '5'
    else
      begin
        begin
          Print((Int64(-1) shl 2147483646));
          SetLength(G2, 3);
        end;
        begin
          C7 := 1;
          repeat
            Dec(C7);
            G2[1] := 'ab';
            G0[((G1 and 3) + 1)] := 'Z';
          until (C7 <= 0);
        end;
      end;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
