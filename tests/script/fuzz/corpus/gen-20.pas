type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: TRec;
  G1: TDyn;
  G2: Int64;
  G3: TDyn;
  G4: TSet;
  G5: string;
  G6: Int64;
  G7: Boolean;
  G8: Integer;
  C9: Integer;
  C10: Integer;
  C13: Integer;
  I14: Integer;
begin
  try
    begin
      C9 := 3;
      repeat
        Dec(C9);
        begin
          C10 := 3;
          repeat
            Dec(C10);
            G6 := G6;
            try
              G6 := ((Ord(#65535) mod G0.N) * (Pos(G5, 'hello') * ((-1) - 2147483647)));
            except
              on E11: ERangeError do
                Print(((E11.ClassName + ': ') + E11.Message));
              on E12: ERangeError do
                G8 := (not G6);
            end;
          until (C10 <= 0);
        end;
        G5 := G5 + IntToStr((C9 div (C9 div (-1)))) + IntToStr(Low(Int64)) + (#0 + 'a'#0'b');
      until (C9 <= 0);
    end;
    try
      Dec(G2, (-1099511627776));
      G5[4] := Chr(G8);
    except
      begin
        C13 := 3;
        repeat
          Dec(C13);
          if G7 then
            begin
              Print(1.25);
              Print(High(G1));
            end
          else
            Print((-High(G1)));
          G1[G8] := 'Zz';
          Include(G4, (C13 and 31));
        until (C13 <= 0);
      end;
    end;
    for I14 := Length(G5) to Length(G5) do
      begin
        raise ERangeError.Create(('a' + G5));
        Dec(G8);
      end;
    raise ERangeError.Create((#65535 + G5));
    G3[1] := ('Z' + IntToStr(Pos(#220'n'#239'c'#246'de '#8364, G5)));
    raise EConvertError.Create(('Zz' + G5));
    Inc(G2);
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
